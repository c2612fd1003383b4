#pragma once

#include "DesktopServices.h"
#include "SelectionService.h"

#include <QList>
#include <QUrl>

namespace parlo {

// Desktop stand-ins for model tests: they record what the model asked of them.
class FakeSelection final : public SelectionService {
public:
    std::optional<SelectionContext> capture() override
    {
        ++captures;
        return captured;
    }
    InsertResult insert(const QString &text, const SelectionContext &context) override
    {
        inserted.append(text);
        lastContext = context;
        return insertResult;
    }
    void requestPermission() override { ++permissionRequests; }

    std::optional<SelectionContext> captured;
    int captures = 0;
    InsertResult insertResult = InsertResult::inserted;
    QStringList inserted;
    std::optional<SelectionContext> lastContext;
    int permissionRequests = 0;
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

class FakeAccessibility final : public AccessibilityStatus {
public:
    bool isTrusted() const override { return trusted; }
    bool trusted = true;
};

} // namespace parlo
