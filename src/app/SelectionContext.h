#pragma once

#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

namespace parlo {

// The platform's handle on the element that held a selection. Implementations keep their
// own reference to the element alive for as long as a context shares this handle.
class SelectionElement {
public:
    virtual ~SelectionElement() = default;
};

struct TextRange {
    qint64 location = 0;
    qint64 length = 0;
    bool operator==(const TextRange &) const = default;
};

// A captured selection. Never modified after capture; replaced or dropped as a whole.
// `bounds` are in Qt's global coordinates (y grows downwards).
struct SelectionContext {
    qint32 pid = 0;
    std::shared_ptr<SelectionElement> element;
    QString text;
    std::optional<TextRange> range;
    std::optional<QRectF> bounds;
    // Whether the element takes text at all: false for a read-only field or a terminal,
    // where a draft can only be copied.
    bool writable = true;

    static constexpr qsizetype maximumLength = 16000; // characters
};

} // namespace parlo
