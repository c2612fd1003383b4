#pragma once

#include "L10n.h"
#include "ModelHarness.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QSize>
#include <QString>
#include <QUrl>

#include <memory>
#include <ostream>

// Readable failure output for Qt strings.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace parlo {

// A settings page over a model with desktop fakes and a private preferences file, opened at
// about the size the settings window gives its pages. Base is the test's own base, e.g. one
// that runs the reference service.
template <typename Page, typename Base = ::testing::Test>
class SettingsPageTest : public Base {
protected:
    static constexpr QSize pageSize{606, 520};

    SettingsPageTest()
        : m_model(&m_harness.make(QUrl(QStringLiteral("http://127.0.0.1:1/parlo/")),
                                  fixedPause(std::chrono::milliseconds(0))))
    {
    }

    // A new page, as the window makes one for each visit.
    Page &open()
    {
        m_page = std::make_unique<Page>(*m_model);
        m_page->resize(pageSize);
        m_page->show();
        return *m_page;
    }
    Page &page() const { return *m_page; }

    template <typename T = QWidget>
    T *part(const QString &name) const
    {
        T *found = m_page->template findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool shown(const QString &name) const { return part(name)->isVisibleTo(m_page.get()); }
    // The text of key in the model's interface language.
    QString t(const QString &key) const { return L10n::text(key, m_model->prefs().locale); }
    // Every label text of the page, shown or not.
    QStringList labels() const
    {
        QStringList texts;
        for (QLabel *label : m_page->template findChildren<QLabel *>())
            texts.append(label->text());
        return texts;
    }

    // Picks an entry as a person does: the shown entry changes and `activated` follows.
    static void choose(QComboBox *combo, const QString &value)
    {
        const int index = combo->findData(value);
        ASSERT_GE(index, 0) << value.toStdString();
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }

    ModelHarness m_harness;
    AppModel *m_model;
    std::unique_ptr<Page> m_page;
};

} // namespace parlo
