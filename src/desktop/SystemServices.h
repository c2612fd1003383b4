#pragma once

#include "DesktopServices.h"

namespace parlo {

// The desktop's clipboard (the CLIPBOARD selection), plain text only.
class SystemClipboard final : public Clipboard {
public:
    std::optional<QString> text() const override;
    void setText(const QString &text) override;
};

// The user's browser, through the desktop's URL handler (xdg-open and its kin).
class SystemBrowser final : public Browser {
public:
    bool open(const QUrl &url) override;
};

} // namespace parlo
