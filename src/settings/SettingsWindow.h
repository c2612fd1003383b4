#pragma once

#include <QMainWindow>
#include <QSize>

namespace parlo {

// The one ordinary window of the program: a frame for the settings content under the
// application's menu bar. It is made once at start and lives until the program ends;
// closing it only hides it, and the shell shows the same window again.
class SettingsWindow : public QMainWindow {
    Q_OBJECT
public:
    // Sizes of the content, below the menu bar.
    static constexpr QSize contentSize{650, 730};
    static constexpr QSize minimumContentSize{590, 640};

    explicit SettingsWindow(QWidget *parent = nullptr);
    ~SettingsWindow() override;

    // The settings content; the window takes it over and deletes the one it replaces.
    void setContent(QWidget *content);
    QWidget *content() const { return centralWidget(); }

    static QString title();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void place();

    bool m_placed = false;
};

} // namespace parlo
