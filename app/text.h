#pragma once
// Text helpers shared by the application shell.

#include <QString>

namespace kivra::app {

// The first `count` characters of `text`, counting a surrogate pair (an emoji, say) as one
// character and never splitting it.
inline QString FirstCharacters(const QString& text, qsizetype count) {
    qsizetype units = 0;
    for (qsizetype taken = 0; taken < count && units < text.size(); ++taken) {
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                          text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.left(units);
}

} // namespace kivra::app
