#pragma once
// A temporary program folder for the main window, holding the animation it opens at start-up so
// that start-up reports nothing. Test programs that use it define KIVRA_SOURCE_DATA_DIR.

#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace kivra::test {

// Puts the product's animation into `folder`.
inline void PutProgramData(const QString& folder) {
    QFile::copy(QStringLiteral(KIVRA_SOURCE_DATA_DIR "/clspin.avi"),
                folder + QStringLiteral("/clspin.avi"));
}

class ProgramFolder : public QTemporaryDir {
public:
    ProgramFolder() {
        if (isValid())
            PutProgramData(path());
    }
};

} // namespace kivra::test
