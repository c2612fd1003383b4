#pragma once

namespace parlo {

class AppModel;

// Records a new global shortcut for the account page. The desktop's recorder takes keys from
// the whole application; the settings library reaches it only through this seam, so it links
// no desktop class.
class ShortcutRecording {
public:
    virtual ~ShortcutRecording() = default;
    // Starts recording into the model's preferences; a running recording restarts.
    virtual void begin(AppModel &model) = 0;
    // Ends a recording; harmless when none runs.
    virtual void stop(AppModel &model) = 0;
};

} // namespace parlo
