#pragma once

#include "DesktopServices.h"
#include "SelectionService.h"

#include <QList>
#include <QUrl>

namespace parlo {

// Desktop stand-ins for model tests: they record what the model asked of them.
class FakeAccessibility final : public AccessibilityStatus {
public:
    bool isTrusted() const override { return trusted; }
    bool trusted = true;
};

class FakeSelection final : public SelectionService {
public:
    Capture inspect() override
    {
        ++captures;
        return {captured, !captured && tooLong};
    }
    InsertResult insert(const QString &text, const SelectionContext &context) override
    {
        inserted.append(text);
        lastContext = context;
        return insertResult;
    }
    bool requestPermission() override
    {
        ++permissionRequests;
        if (accessibility)
            accessibility->trusted = accessibility->trusted || permissionTurnsItOn;
        return settingsPageOpens;
    }

    std::optional<SelectionContext> captured;
    bool tooLong = false; // without a context: a selection was there, too long to take
    int captures = 0;
    InsertResult insertResult = InsertResult::inserted;
    QStringList inserted;
    std::optional<SelectionContext> lastContext;
    int permissionRequests = 0;
    // What a request does: turn access on (the accessibility bus was only switched off),
    // and whether the desktop has a settings page that opens.
    FakeAccessibility *accessibility = nullptr;
    bool permissionTurnsItOn = false;
    bool settingsPageOpens = true;
};

class FakeClipboard final : public Clipboard {
public:
    std::optional<QString> text() const override { return content; }
    void setText(const QString &text) override
    {
        content = text;
        ++writes;
    }

    std::optional<QString> content;
    int writes = 0;
};

class FakeBrowser final : public Browser {
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        if (onOpen)
            onOpen(url);
        return true;
    }

    QList<QUrl> opened;
    std::function<void(const QUrl &)> onOpen;
};

} // namespace parlo
