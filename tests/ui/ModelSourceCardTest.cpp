// The account page's card for where drafts come from, against parlo-service and FakeChatModel:
// each state a person meets, through the card's own buttons. With PARLO_SHOTS_DIR set, a
// picture of the card in each state and language is written there to be looked at.

#include "FakeChatModel.h"
#include "L10n.h"
#include "ModelHarness.h"
#include "ModelSetup.h"
#include "ModelSourceCard.h"
#include "ServiceProcess.h"
#include "Spin.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace parlo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString apiKey = u"sk-card-7d1e0c9b"_s;

int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

class ModelSourceCardTest : public ::testing::Test {
protected:
    ModelSourceCardTest()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"PARLO_LLM_API_KEY"_s);
        environment.insert(u"XDG_CONFIG_HOME"_s, m_configHome.path());
        m_service = std::make_unique<ServiceProcess>(ServiceProcess::Options{
            {u"--model-ports"_s, u"%1,%2"_s.arg(closedPort()).arg(m_llm.port())}, true, environment});
        m_model = &m_harness.make(m_service->baseUrl(), fixedPause(0ms));
        auto *column = new QVBoxLayout(&m_window);
        column->setContentsMargins(22, 22, 22, 22);
        m_card = new ModelSourceCard(
            *m_model, std::make_unique<ModelSetup>(*m_model, m_configHome.filePath(u"kestrin-parlo/parlo-service.conf"_s)),
            &m_window);
        column->addWidget(m_card);
        column->addStretch(1);
        m_window.resize(606, 640);
        m_window.show();
    }

    template <typename T = QWidget>
    T *part(const char *name) const
    {
        T *found = m_card->findChild<T *>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool shown(const char *name) const { return part(name)->isVisibleTo(m_card); }
    QString t(const char *key) const { return L10n::text(QString::fromUtf8(key), m_model->prefs().locale); }
    void click(const char *name)
    {
        QAbstractButton *button = part<QAbstractButton>(name);
        // A radio button's row is wider than its text; a person clicks on its circle.
        const QPoint at = qobject_cast<QRadioButton *>(button) ? QPoint(8, button->height() / 2) : button->rect().center();
        QTest::mouseClick(button, Qt::LeftButton, {}, at);
    }
    bool settled()
    {
        return spinUntil([&] {
            return m_card->setup().step() == ModelSetup::Step::idle && !m_card->setup().searching();
        });
    }
    void type(const char *name, const QString &text)
    {
        auto *field = part<QLineEdit>(name);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // The card as it is now, in each language of `locales`, into PARLO_SHOTS_DIR.
    void picture(const QString &state, std::initializer_list<const char16_t *> locales = {u"en", u"uk"})
    {
        const QString dir = qEnvironmentVariable("PARLO_SHOTS_DIR");
        if (dir.isEmpty())
            return;
        const QString was = m_model->prefs().locale;
        for (const char16_t *locale : locales) {
            m_model->updatePrefs([locale](Preferences &prefs) { prefs.locale = QString::fromUtf16(locale); });
            spinFor(50);
            m_window.adjustSize();
            m_window.resize(606, m_window.sizeHint().height());
            spinFor(50);
            EXPECT_TRUE(m_window.grab().save(dir + u"/model-card-"_s + state + u'-' + QString::fromUtf16(locale) + u".png"_s));
        }
        m_model->updatePrefs([was](Preferences &prefs) { prefs.locale = was; });
    }

    QTemporaryDir m_configHome;
    FakeChatModel m_llm;
    std::unique_ptr<ServiceProcess> m_service;
    ModelHarness m_harness;
    AppModel *m_model = nullptr;
    QWidget m_window;
    ModelSourceCard *m_card = nullptr;
};

TEST_F(ModelSourceCardTest, fromTheStandInDraftsToAModelOfOnesOwn)
{
    ASSERT_TRUE(m_service->isRunning()) << m_service->errorString().toStdString();
    m_llm.setScript({.models = {u"qwen2.5-7b-instruct"_s, u"llama-3.1-8b"_s}});

    // No model: the card says so and offers to change it.
    EXPECT_EQ(part<QLabel>("modelSummary")->text(), t("modelNowStandIn"));
    EXPECT_FALSE(shown("modelEditor"));
    picture(u"no-model"_s, {u"en", u"es", u"uk", u"ru"});

    // Opening it looks for servers on this computer; the stand-in is offered with its models.
    click("modelChange");
    EXPECT_TRUE(shown("modelEditor"));
    EXPECT_TRUE(part<QRadioButton>("modelStandIn")->isChecked());
    ASSERT_TRUE(settled());
    click("modelEndpoint");
    EXPECT_TRUE(shown("modelEndpointBox"));
    EXPECT_EQ(part<QLabel>("modelSearchNote")->text(), t("modelFound"));
    ASSERT_TRUE(shown("modelFound0"));
    click("modelUse0");
    EXPECT_EQ(part<QLineEdit>("modelAddress")->text(), m_llm.baseUrl().toString());
    EXPECT_EQ(part<QComboBox>("modelName")->count(), 2);
    EXPECT_EQ(part<QComboBox>("modelName")->currentText(), u"qwen2.5-7b-instruct"_s);
    EXPECT_EQ(part<QLineEdit>("modelKey")->placeholderText(), t("modelKeyNone"));
    picture(u"found"_s);

    // The test's outcome in plain words, for each way the model can answer.
    const QString address = m_llm.baseUrl().toString();
    const struct {
        const char *state;
        FakeChatModel::Script script;
        QString address;
        QString key;
        const char *said; // null: works
    } cases[] = {
        {"refused-key", {.requiredKey = apiKey.toLatin1()}, address, u"sk-wrong"_s, "modelRefusedKey"},
        {"unreachable", {}, u"http://127.0.0.1:%1/v1"_s.arg(closedPort()), {}, "modelUnreachable"},
        {"not-compatible", {.body = "<html>It works!</html>"}, address, {}, "modelNotCompatible"},
        {"works", {.requiredKey = apiKey.toLatin1()}, address, apiKey, nullptr},
    };
    for (const auto &c : cases) {
        m_llm.setScript(c.script);
        type("modelAddress", c.address);
        type("modelKey", c.key);
        click("modelTest");
        ASSERT_TRUE(settled()) << c.state;
        const QString outcome = part<QLabel>("modelOutcome")->text();
        if (c.said)
            EXPECT_EQ(outcome, t(c.said)) << c.state;
        else
            EXPECT_TRUE(outcome.startsWith(u"Works: qwen2.5-7b-instruct answered in "_s)) << outcome.toStdString();
        EXPECT_TRUE(shown("modelOutcome"));
        // The typed key is never shown: the field hides what it holds.
        EXPECT_EQ(part<QLineEdit>("modelKey")->echoMode(), QLineEdit::Password);
        picture(QString::fromUtf8(c.state));
    }

    // Configured: saved, the key leaves the window for the keyring, and the card says where
    // drafts come from now.
    m_llm.setScript({.requiredKey = apiKey.toLatin1()});
    click("modelSave");
    ASSERT_TRUE(settled());
    EXPECT_EQ(part<QLabel>("modelOutcome")->text(), t("modelSaved"));
    EXPECT_TRUE(part<QLineEdit>("modelKey")->text().isEmpty());
    EXPECT_EQ(part<QLineEdit>("modelKey")->placeholderText(), t("modelKeySaved"));
    EXPECT_TRUE(shown("modelKeyRemove"));
    EXPECT_EQ(m_harness.secrets->stored(u"ai.kestrin.parlo.llm"_s, u"api-key"_s), apiKey.toLatin1());
    EXPECT_EQ(part<QLabel>("modelSummary")->text(), u"Now: qwen2.5-7b-instruct at 127.0.0.1:%1."_s.arg(m_llm.port()));
    picture(u"saved"_s, {u"en", u"es", u"uk", u"ru"});

    // A bad address is said before anything is sent.
    const int asked = m_llm.requestCount();
    type("modelAddress", u"http://192.0.2.10/v1"_s);
    click("modelTest");
    EXPECT_EQ(part<QLabel>("modelOutcome")->text(), t("modelAddressInsecure"));
    EXPECT_EQ(m_llm.requestCount(), asked);

    click("modelCancel");
    EXPECT_FALSE(shown("modelEditor"));
    EXPECT_TRUE(shown("modelChange"));
}

} // namespace
