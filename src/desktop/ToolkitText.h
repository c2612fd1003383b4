#pragma once

#include <QStringView>

namespace parlo {

// Toolkits count AT-SPI text positions differently: GTK in code points (and the length
// of inserted text in UTF-8 bytes), Qt in UTF-16 units for both. A wrong count cuts or
// pads the inserted text, so every offset we compute goes through here.
class ToolkitText {
public:
    enum class Units { codePoints, utf16 };

    // The units of the toolkit that AT-SPI names for an application ("Qt", "gtk" …).
    static Units unitsFor(QStringView toolkitName);
    // The span of text in the toolkit's offsets.
    static qint64 length(QStringView text, Units units);
    // The length argument of an insertion of text.
    static qint64 insertLength(QStringView text, Units units);
    // The index into text of the toolkit's offset, at most the end of text.
    static qsizetype index(QStringView text, qint64 offset, Units units);
};

} // namespace parlo
