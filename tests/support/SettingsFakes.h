#pragma once

#include "AppModel.h"
#include "ShortcutRecording.h"
#include "StartAtLogin.h"

#include <QString>

#include <memory>

namespace parlo {

// What the settings window's fakes were asked to do, kept by the test so it outlives the
// pages that own the recorders.
struct RecordingLog {
    int made = 0;
    int begun = 0;
    int stopped = 0;
    int destroyed = 0;
};

// A shortcut recorder that changes the model's recording state the way the real one does.
class FakeRecording final : public ShortcutRecording {
public:
    explicit FakeRecording(RecordingLog &log) : m_log(log) { ++m_log.made; }
    ~FakeRecording() override { ++m_log.destroyed; }
    void begin(AppModel &model) override
    {
        ++m_log.begun;
        model.setRecordingShortcut(true);
    }
    void stop(AppModel &model) override
    {
        ++m_log.stopped;
        if (model.recordingShortcut())
            model.setRecordingShortcut(false);
    }

private:
    RecordingLog &m_log;
};

// Starting at login kept in memory; `refuse` makes every change fail.
class FakeStartAtLogin final : public StartAtLogin {
public:
    bool enabled() const override { return on; }
    bool setEnabled(bool enabled) override
    {
        ++changes;
        if (refuse)
            return false;
        on = enabled;
        return true;
    }
    QString location() const override { return QStringLiteral("/home/someone/.config/autostart"); }

    bool on = false;
    bool refuse = false;
    int changes = 0;
};

} // namespace parlo
