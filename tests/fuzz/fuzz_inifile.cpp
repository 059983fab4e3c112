// Any bytes as a settings file: parsing keeps every byte, reads never fail, and a write
// changes the one value it names and nothing else, also across a save and a fresh read.
#include "app/inifile.h"
#include "app/password.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <utility>

using namespace kivra::app;

namespace {

const std::pair<const char*, const char*> kKeys[] = {
    {"Anti-Idle Options", "Method"},
    {"Anti-Idle Options", "Options"},
    {"Latency Test", "Time-out"},
    {"Dial-Up Options", "Password"},
    {"dial-up options", "USERNAME"},
    {"Proxy Options", "Pass"},
    {"General", "Stay on Top"},
    {"a", "b"},
    {" A ", " B "},
};

const QByteArray kValues[] = {
    "", " padded ", "1", "0x0A", "a=b", "x]", "[y]", ";z", "\xFF\xFE", QByteArray(300, '!'),
};

QByteArray Fold(const char* name) {
    return QByteArray(name).trimmed().toLower();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const IniDocument document(input);
    CHECK(document.Serialize() == input);

    for (const auto& [section, key] : kKeys) {
        if (const auto value = document.Value(section, key)) {
            (void)ParseIniInteger(*value);
            (void)DecodeFileText(value->trimmed());
            const QByteArray scrambled = DecodeStoredPassword(*value);
            CHECK(UnscramblePassword(scrambled).size() == scrambled.size());
        }
    }

    const QByteArray& value = kValues[size % std::size(kValues)];
    for (const auto& [section, key] : kKeys) {
        IniDocument next = document;
        next.SetValue(section, key, value);
        CHECK(next.Value(section, key) == value);
        const QByteArray saved = next.Serialize();
        const IniDocument reread(saved);
        CHECK(reread.Serialize() == saved);
        CHECK(reread.Value(section, key) == value);
        for (const auto& [otherSection, otherKey] : kKeys) {
            if (Fold(otherSection) == Fold(section) && Fold(otherKey) == Fold(key))
                continue;
            CHECK(reread.Value(otherSection, otherKey) == document.Value(otherSection, otherKey));
        }
    }

    // The input as a password: whatever scrambling makes of it is stored on one line and read
    // back whole.
    const QByteArray scrambled = ScramblePassword(input);
    const QByteArray stored = EncodeStoredPassword(scrambled);
    CHECK(!stored.contains('\0') && !stored.contains('\r') && !stored.contains('\n'));
    CHECK(DecodeStoredPassword(stored) == scrambled);
    CHECK(UnscramblePassword(scrambled) == input);
    IniDocument withPassword = document;
    withPassword.SetValue("Dial-Up Options", "Password", stored);
    const IniDocument reread(withPassword.Serialize());
    const auto readBack = reread.Value("Dial-Up Options", "Password");
    CHECK(readBack && UnscramblePassword(DecodeStoredPassword(*readBack)) == input);
    return 0;
}
