#pragma once

#include "AppModel.h"
#include "HotKeyManager.h"
#include "KeyMapping.h"
#include "Shortcut.h"

#include <QKeyEvent>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace parlo {

// Records a new global shortcut from the next key combination pressed in any window of
// this application. Keys are taken from the application's event stream while
// recording, so they reach neither widgets nor menu shortcuts. The key is the physical
// key that was pressed, read through the keyboard map, so that the grab later claims
// that same key on any layout.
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

    // The global shortcut, suspended while recording: its grab would otherwise take the
    // registered combination before it reaches this application, and it could never be
    // recorded again. Without one, recording leaves the global shortcut alone.
    void setHotKeys(HotKeyManager *hotKeys) { m_hotKeys = hotKeys; }

    // The keyboard map that the X key code of a key event is read through, asked at each
    // candidate key press (layouts change at run time); by default the X server's when Qt
    // runs on X11. Without a map, or for events without an X key code, Qt's key counts.
    std::function<std::optional<KeyMapping::KeyboardMap>()> keyboardMap;

    void begin(AppModel &model);
    // Safe to call when not recording. Recording also ends when the recorder is
    // destroyed, when the model clears its recordingShortcut, or when the model goes.
    void stop(AppModel &model);
    bool isRecording() const { return m_model != nullptr; }

    // Escape cancels; a key without control, option or command, or a key the stored
    // format has no code for, is ignored; anything else becomes the new shortcut.
    static Step interpret(int qtKey, Qt::KeyboardModifiers modifiers);
    // The same for a key known by its X key code, read through the keyboard map; a key
    // outside the table (keypad, Insert, Print, F13 …) is recorded by its place as "Key N".
    static Step interpret(const KeyMapping::KeyboardMap &map, quint8 xKeycode, int qtKey,
                          Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static Step decide(std::optional<quint32> keyCode, int qtKey, Qt::KeyboardModifiers modifiers);
    Step stepFor(const QKeyEvent &event) const;
    // Ends recording on this side (event filter, model watch, hot keys); answers the
    // message when the global shortcut could not be claimed again.
    std::optional<QString> finish();

    QPointer<AppModel> m_model; // while recording; the model may go first
    QPointer<HotKeyManager> m_hotKeys;
    bool m_suspendedHotKeys = false;
    QMetaObject::Connection m_modelStops;
    QMetaObject::Connection m_modelGoes;
};

} // namespace parlo
