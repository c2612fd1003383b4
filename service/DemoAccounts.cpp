/*
 * Builds two fixed accounts in code, each with its entitlement and business profiles. demo() and
 * other() make a fresh value at each call and take the account id from demoId() and otherId(), so
 * code that compares ids through those functions agrees with the id stored in the state.
 */
#include "DemoAccounts.h"

using namespace Qt::StringLiterals;

namespace parlo::DemoAccounts {

QString demoId()
{
    return u"demo"_s;
}

QString otherId()
{
    return u"other"_s;
}

AccountState demo()
{
    // The one profile here with a translation language. A translate job that names no target goes
    // into Español with this profile, and into English with the studio or the workshop, by the
    // fallback in translationTargetOf().
    BusinessProfile bakery{
        u"bakery"_s,
        u"Bakery"_s,
        u"Kestrin Bakery"_s,
        u"English"_s,
        u"warm and friendly"_s,
        u"Orders for the weekend close on Thursday at 18:00. Offer a pick-up time."_s,
        {Price{u"Sourdough loaf"_s, 6.5, u"loaf"_s, u"EUR"_s},
         Price{u"Birthday cake"_s, 38, u"cake"_s, u"EUR"_s},
         Price{u"Delivery"_s, 4.9, u"order"_s, u"EUR"_s}},
        u"Español"_s,
    };
    BusinessProfile studio{
        u"studio"_s,
        u"Design studio"_s,
        u"Kestrin Studio"_s,
        u"English"_s,
        u"clear and professional"_s,
        u"Propose a short call before quoting larger projects."_s,
        {Price{u"Logo design"_s, 450, u"project"_s, u"EUR"_s},
         Price{u"Consultation"_s, 80, u"hour"_s, u"EUR"_s}},
        std::nullopt,
    };
    return AccountState{
        Account{demoId(), u"demo@kestrin.example"_s},
        Entitlement{u"pro"_s, u"Pro"_s, 100, 0, 100, std::nullopt},
        {bakery, studio},
    };
}

AccountState other()
{
    BusinessProfile workshop{
        u"workshop"_s,
        u"Workshop"_s,
        u"Other Workshop"_s,
        u"Deutsch"_s,
        u"sachlich"_s,
        u""_s,
        {Price{u"Repair"_s, 55, u"hour"_s, u"EUR"_s}},
        std::nullopt,
    };
    return AccountState{
        Account{otherId(), u"other@kestrin.example"_s},
        Entitlement{u"starter"_s, u"Starter"_s, 10, 0, 10, std::nullopt},
        {workshop},
    };
}

} // namespace parlo::DemoAccounts
