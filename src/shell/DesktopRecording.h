#pragma once

#include "HotKeyManager.h"
#include "ShortcutRecorder.h"
#include "ShortcutRecording.h"

namespace parlo {

// The account page's recorder: the desktop's shortcut recorder, which lets the running hot
// key go while it records, so that pressing the current shortcut again can be recorded.
class DesktopRecording final : public ShortcutRecording {
public:
    explicit DesktopRecording(HotKeyManager *hotKeys) { m_recorder.setHotKeys(hotKeys); }
    void begin(AppModel &model) override { m_recorder.begin(model); }
    void stop(AppModel &model) override { m_recorder.stop(model); }

private:
    ShortcutRecorder m_recorder;
};

} // namespace parlo
