#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace parlo {

// The clipboard, plain text only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The clipboard's plain text; none when it holds no text.
    virtual std::optional<QString> text() const = 0;
    virtual void setText(const QString &text) = 0;
};

// Opens addresses in the user's browser.
class Browser {
public:
    virtual ~Browser() = default;
    virtual bool open(const QUrl &url) = 0;
};

// Whether this program may read and write other applications' text.
class AccessibilityStatus {
public:
    virtual ~AccessibilityStatus() = default;
    virtual bool isTrusted() const = 0;
};

} // namespace parlo
