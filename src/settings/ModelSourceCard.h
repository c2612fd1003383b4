#pragma once

#include "CardStyle.h"

#include <memory>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace parlo {

class AppModel;
class ModelSetup;

// The account page's card that says where drafts come from and, opened with its Change button,
// chooses it: the bundled service's stand-in drafts or an OpenAI-compatible server (servers
// found on this computer offered first, then address, model and API key), with Test and Save.
// Shown only for the bundled service; the work is ModelSetup's, the card only shows it.
class ModelSourceCard : public CardStyle {
    Q_OBJECT
public:
    // `setup` is made for the model when none is given.
    ModelSourceCard(AppModel &model, std::unique_ptr<ModelSetup> setup = nullptr, QWidget *parent = nullptr);
    ~ModelSourceCard() override;

    ModelSetup &setup() const { return *m_setup; }
    bool isOpen() const;
    // Opens the chooser: the fields as saved, and a look for servers on this computer.
    void open();
    void close();

private:
    void refresh();
    void refreshTexts();
    void refreshFound();
    void refreshModels();
    void useServer(int index);
    void listModels();
    bool endpointChosen() const;

    AppModel &m_model;
    std::unique_ptr<ModelSetup> m_setup;

    QLabel *m_title = nullptr;
    QLabel *m_info = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_change = nullptr;

    QWidget *m_editor = nullptr;
    QButtonGroup *m_sources = nullptr;
    QRadioButton *m_standIn = nullptr;
    QRadioButton *m_endpoint = nullptr;
    QWidget *m_endpointBox = nullptr;
    QLabel *m_searchNote = nullptr;
    QWidget *m_foundList = nullptr;
    QLabel *m_addressLabel = nullptr;
    QLineEdit *m_address = nullptr;
    QLabel *m_modelLabel = nullptr;
    QComboBox *m_modelName = nullptr;
    QLabel *m_keyLabel = nullptr;
    QLineEdit *m_key = nullptr;
    QPushButton *m_removeKey = nullptr;
    QLabel *m_outcome = nullptr;
    QPushButton *m_test = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    QString m_listedFor; // the address the model list was asked for
    QStringList m_foundShown; // the rows of found servers on screen
};

} // namespace parlo
