#pragma once

#include "AppModel.h"
#include "Shortcut.h"

#include <QObject>
#include <QPointer>

namespace parlo {

// Records a new global shortcut from the next key combination pressed in any window of
// this application. Keys are taken from the application's event stream while
// recording, so they reach neither widgets nor menu shortcuts.
class ShortcutRecorder : public QObject {
    Q_OBJECT
public:
    // What one key press means while recording.
    struct Step {
        enum class Kind { cancel, ignore, record };
        Kind kind = Kind::ignore;
        Shortcut shortcut; // only for record
    };

    explicit ShortcutRecorder(QObject *parent = nullptr);
    ~ShortcutRecorder() override;

    void begin(AppModel &model);
    // Safe to call when not recording.
    void stop(AppModel &model);
    bool isRecording() const { return m_model != nullptr; }

    // Escape cancels; a key without control, option or command, or a key the stored
    // format has no code for, is ignored; anything else becomes the new shortcut.
    static Step interpret(int qtKey, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void removeFilter();

    QPointer<AppModel> m_model; // while recording; the model may go first
};

} // namespace parlo
