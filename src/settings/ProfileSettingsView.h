#pragma once

#include "ServiceRecords.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace parlo {

class AppModel;
class TextBox;

// The business-rules page: which of the account's business profiles steers the AI actions,
// and that profile's texts. The page edits a working copy of the active profile and sends
// it only on Save; the price list is shown, never edited. The copy is taken afresh from the
// model when the page is shown, when another profile becomes active, when another account
// signs in or out, and after Refresh, each time dropping unsaved edits.
class ProfileSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit ProfileSettingsView(AppModel &model, QWidget *parent = nullptr);

    // The working copy; none while the account has no profile or nobody is signed in.
    const std::optional<BusinessProfile> &edited() const { return m_edited; }

    // How a price reads in the interface language: "12.5 EUR / hour" in English.
    static QString priceText(const Price &price, const QString &locale);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    // edited = the model's active profile, shown in the form.
    void reload();
    void renderAccount();
    void renderForm();
    void renderPrices();
    void retranslate();
    void save();
    void refresh();

    AppModel &m_model;
    std::optional<BusinessProfile> m_edited;
    // What the reload triggers compare with.
    std::optional<QString> m_accountId;
    QString m_activeProfileId;
    QString m_locale;

    QWidget *m_signedIn = nullptr;
    QFormLayout *m_fields = nullptr;
    QLabel *m_profileTitle = nullptr;
    QComboBox *m_profile = nullptr;
    QLabel *m_nameTitle = nullptr;
    QLineEdit *m_name = nullptr;
    QLabel *m_companyTitle = nullptr;
    QLineEdit *m_company = nullptr;
    QLabel *m_languageTitle = nullptr;
    QLineEdit *m_language = nullptr;
    QLabel *m_toneTitle = nullptr;
    QLineEdit *m_tone = nullptr;
    QWidget *m_form = nullptr;
    QLabel *m_instructionsTitle = nullptr;
    TextBox *m_instructions = nullptr;
    QLabel *m_pricesTitle = nullptr;
    QVBoxLayout *m_priceRows = nullptr;
    QList<QWidget *> m_prices;
    QLabel *m_priceInfo = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_refresh = nullptr;

    QWidget *m_signedOut = nullptr;
    QLabel *m_shared = nullptr;
    QPushButton *m_signIn = nullptr;
};

} // namespace parlo
