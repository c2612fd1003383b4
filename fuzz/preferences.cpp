// Preferences decoding: any bytes either fail with a reason or give normalised preferences
// that survive encoding and decoding unchanged.
#include "FuzzCheck.h"

#include "Preferences.h"

#include <QJsonDocument>

using namespace parlo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto decoded = fuzz::noThrow("decoding", [&] { return decodeDocument<Preferences>(bytes); });
    if (!decoded) {
        FUZZ_CHECK(!decoded.error().reason.isEmpty());
        return 0;
    }
    const Preferences &prefs = *decoded;
    // Decoding hands out repaired preferences, and repairing them again changes nothing.
    FUZZ_CHECK(prefs.normalized() == prefs);
    FUZZ_CHECK(prefs.snippets.size() == Snippet::slotCount);
    FUZZ_CHECK(prefs.snippetCount >= Snippet::minimumVisible && prefs.snippetCount <= Snippet::maximumVisible);
    FUZZ_CHECK(!prefs.menu.visible().isEmpty());

    // Both forms the program writes read back as the same preferences.
    for (const auto format : {QJsonDocument::Compact, QJsonDocument::Indented}) {
        const QByteArray encoded = QJsonDocument(prefs.encode()).toJson(format);
        const auto again = fuzz::noThrow("decoding", [&] { return decodeDocument<Preferences>(encoded); });
        FUZZ_CHECK(again.hasValue());
        FUZZ_CHECK(*again == prefs);
    }
    return 0;
}
