#include "Pictures.h"

#include "OverlayController.h"

#include "AppModel.h"
#include "KeyboardLayouts.h"
#include "L10n.h"
#include "OverlayPlacement.h"
#include "ResultView.h"
#include "SampleVault.h"
#include "SnippetEditorView.h"
#include "WheelLayout.h"
#include "WheelView.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace parlo {
namespace {

// What the sample user has written and selected, in the interface language where we have it.
struct Sample {
    QString email;
    QString company;
    QString profile;
    QString selection;
    QString draft;
    QString target;   // translation target while the request runs
    QString intended; // what fix layout should give back, in the pair's second layout
    QList<Snippet> snippets;
};

const Sample &sampleFor(const QString &locale)
{
    static const Sample english{
        u"anna@kestrin-linen.example"_s,
        u"Kestrin Linen"_s,
        u"Online shop"_s,
        u"Hi, I ordered the linen shirt on Monday and it still hasn't shipped. Could you tell me "
        u"when it will arrive? Thanks, Maria"_s,
        u"Hi Maria,\n\nThank you for your patience. Your linen shirt left our workshop this morning "
        u"and should reach you by Thursday. The tracking link is on its way to your inbox.\n\n"
        u"Best regards,\nAnna"_s,
        u"Українська"_s,
        u"Рахунок надішлю завтра зранку"_s,
        {
            {u"Greeting"_s, u"Hello, and thank you for writing to us."_s},
            {u"Signature"_s, u"Best regards,\nAnna Koval\nKestrin Linen"_s},
            {u"Address"_s, u"Kestrin Linen, 12 Harbour Lane, Bristol BS1 4QA"_s},
            {u"Opening hours"_s, u"We are open Monday to Friday, 9:00 to 18:00."_s},
            {u"Bank details"_s, u"IBAN GB00 KEST 0000 0000 1234 56"_s},
            {u"Returns"_s, u"You can return any item within 30 days; the label is in the parcel."_s},
        },
    };
    static const Sample ukrainian{
        u"anna@kestrin-linen.example"_s,
        u"Kestrin Linen"_s,
        u"Інтернет-магазин"_s,
        u"Добрий день! Я замовила лляну сорочку в понеділок, а її досі не відправили. "
        u"Підкажіть, коли вона прийде? Дякую, Марія"_s,
        u"Добрий день, Маріє!\n\nДякуємо за терпіння. Ваша сорочка сьогодні вранці вирушила з "
        u"нашої майстерні й буде у вас до четверга. Посилання для відстеження вже у вашій пошті.\n\n"
        u"З повагою,\nАнна"_s,
        u"English"_s,
        u"Рахунок надішлю завтра зранку"_s,
        {
            {u"Привітання"_s, u"Добрий день! Дякуємо, що написали нам."_s},
            {u"Підпис"_s, u"З повагою,\nАнна Коваль\nKestrin Linen"_s},
            {u"Адреса"_s, u"Kestrin Linen, вул. Гаванська, 12, Одеса"_s},
            {u"Години роботи"_s, u"Ми працюємо з понеділка по п’ятницю, з 9:00 до 18:00."_s},
            {u"Реквізити"_s, u"IBAN UA00 0000 0000 0000 0000 1234 567"_s},
            {u"Повернення"_s, u"Повернути товар можна протягом 30 днів; етикетка в посилці."_s},
        },
    };
    return L10n::language(locale) == L10n::Language::Ukrainian ? ukrainian : english;
}

AccountState sampleAccount(const Sample &sample)
{
    const BusinessProfile profile{u"p1"_s, sample.profile, sample.company, u"English"_s, u"Warm"_s, QString(), {},
                                  std::nullopt};
    return AccountState{Account{u"a1"_s, sample.email}, Entitlement{u"pro"_s, u"Pro"_s, 500, 37, 463, std::nullopt},
                        {profile}};
}

// A model of its own for each picture: preferences in a temporary folder that goes with it,
// secrets in memory, no desktop, and a service address nothing listens on. The pictures
// never ask the service for anything; they set the state a request would have left.
class SampleModel {
public:
    SampleModel(const QString &locale, const QString &style)
    {
        AppModel::Dependencies d;
        d.store = PreferencesStore(m_dir.filePath(u"preferences.json"_s));
        d.base = QUrl(u"http://127.0.0.1:9/parlo/"_s);
        d.secrets = std::make_shared<SampleVault>();
        m_model = std::make_unique<AppModel>(std::move(d));

        const Sample &s = sampleFor(locale);
        // As this user's own service without a model would have said.
        m_model->setDestination(u"local"_s);
        m_model->updatePrefs([&](Preferences &prefs) {
            prefs.locale = locale;
            prefs.consent = true;
            prefs.consentDestination = u"local"_s;
            prefs.menu.style = style;
            prefs.snippets = Snippet::normalized(s.snippets);
            prefs.snippetCount = 6;
            prefs.snippetDisplay = u"labels"_s;
            prefs.activeProfileId = u"p1"_s;
        });
        m_model->setAccount(sampleAccount(s));
        SelectionContext context;
        context.pid = 4242;
        context.text = s.selection;
        m_model->context = context;
        m_model->setSource(s.selection);
    }

    AppModel &operator*() const { return *m_model; }
    AppModel *operator->() const { return m_model.get(); }
    const Sample &sample() const { return sampleFor(m_model->prefs().locale); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<AppModel> m_model;
};

// The ring as the overlay shows it for the model's state.
// A soft shadow under the panel: its outline, darkened and blurred by shrinking and
// growing again with smooth scaling (cheap, and plenty for a picture). The result is larger
// than the panel by shadowSpread on every side, so the blur is not cut at the panel's edge.
constexpr int shadowSpread = 12;

QImage shadowOf(const QImage &panel)
{
    const int pad = qRound(shadowSpread * panel.devicePixelRatio());
    QImage shape(panel.size() + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        QImage plain = panel;
        plain.setDevicePixelRatio(1);
        p.drawImage(pad, pad, plain);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shape.rect(), QColor(0, 0, 0, 80));
    }
    const QSize small = (QSizeF(shape.size()) / (3 * panel.devicePixelRatio())).toSize().expandedTo(QSize(1, 1));
    const int blurs = 3;
    for (int i = 0; i < blurs; ++i)
        shape = shape.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .scaled(shape.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    shape.setDevicePixelRatio(panel.devicePixelRatio());
    return shape;
}

// Renders widget into a transparent image, so the rounded edges stay antialiased, and lays
// it over a backdrop like a desktop's.
QImage onBackdrop(QWidget &widget, double scale)
{
    // Layouts and the views' queued updates settle before the picture is taken.
    QCoreApplication::processEvents();
    const QSize logical = widget.size();
    QImage panel(QSize(qRound(logical.width() * scale), qRound(logical.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    panel.setDevicePixelRatio(scale);
    panel.fill(Qt::transparent);
    widget.render(&panel, QPoint(), QRegion(), QWidget::DrawChildren);

    const QSize outer = logical + QSize(2 * backdropMargin, 2 * backdropMargin);
    QImage picture(QSize(qRound(outer.width() * scale), qRound(outer.height() * scale)), QImage::Format_RGB32);
    picture.setDevicePixelRatio(scale);
    QPainter painter(&picture);
    QLinearGradient backdrop(0, 0, outer.width(), outer.height());
    backdrop.setColorAt(0, QColor(0x5f, 0x72, 0x86));
    backdrop.setColorAt(1, QColor(0x9a, 0xa8, 0xb4));
    painter.fillRect(QRect(QPoint(), outer), backdrop);
    painter.drawImage(QPointF(backdropMargin - shadowSpread, backdropMargin - shadowSpread + 3), shadowOf(panel));
    painter.drawImage(QPointF(backdropMargin, backdropMargin), panel);
    return picture;
}

QImage drawRing(SampleModel &model, bool saved, double scale)
{
    model->savedVisible = saved;
    const QSizeF size = OverlayPlacement::dimensions(saved, model->savedCount(), model->prefs().menu.normalized().scale);
    WheelView view;
    const QString locale = model->prefs().locale;
    view.title = [locale](const QString &key) { return L10n::text(key, locale); };
    view.resize(size.toSize());
    view.setState(OverlayController::wheelState(*model));
    view.show();
    // As in the overlay, the ring itself holds the focus, not its first button.
    view.setFocus();
    return onBackdrop(view, scale);
}

QImage drawResult(SampleModel &model, PicturePlan::Scene scene, double scale)
{
    const Sample &s = model.sample();
    switch (scene) {
    case PicturePlan::Scene::resultBusy:
        model->updatePrefs([&s](Preferences &prefs) { prefs.translationTarget = s.target; });
        model->setAction(ParloAction::translate);
        model->setBusy(true);
        break;
    case PicturePlan::Scene::fixLayout:
        // Text meant for the pair's second layout but typed on the first.
        model->setAction(ParloAction::fixLayout);
        model->setLayoutFrom(u"en"_s);
        model->setLayoutTo(u"uk"_s);
        model->setSource(KeyboardLayouts::convert(s.intended, u"uk", u"en"));
        model->context->text = model->source();
        model->updateLayout();
        break;
    default:
        model->setAction(ParloAction::reply);
        model->setDraft(s.draft);
        break;
    }
    ResultView view(*model);
    view.show();
    return onBackdrop(view, scale);
}

QImage drawEditor(SampleModel &model, double scale)
{
    model->savedVisible = true;
    SnippetEditorView view(*model, 1, true);
    view.show();
    return onBackdrop(view, scale);
}

} // namespace

QList<PicturePlan> allPictures()
{
    using Scene = PicturePlan::Scene;
    const struct {
        Scene scene;
        const char16_t *prefix;
    } scenes[] = {
        {Scene::ring, u"ring"},           {Scene::ringSlots, u"ring-slots"}, {Scene::result, u"result"},
        {Scene::resultBusy, u"result-busy"}, {Scene::fixLayout, u"fix-layout"}, {Scene::editor, u"editor"},
    };
    // The README shows each scene once, the styles spread over them.
    const QStringList readme{u"ring-original"_s,     u"ring-dark"_s,        u"ring-slots-glass"_s,
                             u"result-original"_s,   u"result-busy-dark"_s, u"fix-layout-light"_s,
                             u"editor-original"_s};
    QList<PicturePlan> pictures;
    for (const auto &scene : scenes) {
        for (const QString &style : {u"original"_s, u"glass"_s, u"light"_s, u"dark"_s}) {
            PicturePlan plan;
            plan.scene = scene.scene;
            plan.style = style;
            plan.name = QString::fromUtf16(scene.prefix) + u'-' + style;
            plan.readme = readme.contains(plan.name);
            pictures.append(plan);
        }
    }
    return pictures;
}

QImage drawPicture(const PicturePlan &plan, const QString &locale, double scale)
{
    SampleModel model(locale, plan.style);
    switch (plan.scene) {
    case PicturePlan::Scene::ring:
        return drawRing(model, false, scale);
    case PicturePlan::Scene::ringSlots:
        return drawRing(model, true, scale);
    case PicturePlan::Scene::editor:
        return drawEditor(model, scale);
    case PicturePlan::Scene::result:
    case PicturePlan::Scene::resultBusy:
    case PicturePlan::Scene::fixLayout:
        return drawResult(model, plan.scene, scale);
    }
    return {};
}

} // namespace parlo
