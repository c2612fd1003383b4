/*
 * Turns the command line into a ServiceOptions value or into one line of text saying what is
 * wrong; it prints nothing and leaves showing help to the caller. One table of switches feeds both
 * parse and helpText through describe, so the options accepted and the options listed stay the
 * same. parse first refuses secrets, then lets Qt split the arguments, then checks the values one
 * option after another, and the first problem ends it. Numbers, ports and paths that were not
 * given keep the defaults of the struct.
 */
#include "ServiceOptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <limits>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

// One row of the option table. Plain pointers to literals let the table be constexpr; optionFor
// makes Qt's strings from them when a parser is built. A new row only makes the parser accept and
// list the option: parse must still read it, or its value is silently ignored.
struct Switch {
    // Without the leading dashes, and spelled exactly as parse asks for it; the two are matched by
    // text only, so the compiler does not notice a difference.
    const char16_t *name;
    const char16_t *valueName; // null for a flag
    const char16_t *description;
};

// Every option, in the order --help lists them.
constexpr Switch switches[] = {
    {u"port", u"port",
     u"Port on 127.0.0.1: auto (default) is this user's own port, kept across starts, and publishes the address "
     u"in $XDG_RUNTIME_DIR/kestrin-parlo/parlo-service-address for Kestrin Parlo; a number fixes the port (and "
     u"publishes it too); 0 picks a free port and publishes nothing (tests)."},
    {u"base-path", u"path", u"Base path of the service (default /parlo/); the API lies below PATH + \"api/\"."},
    {u"control", nullptr, u"Enable the test control endpoints below PATH + \"_control\" (off by default)."},
    {u"seed-token", u"token", u"Accept TOKEN as signed in to the demo account (repeatable)."},
    {u"seed-token-other", u"token", u"Accept TOKEN as signed in to the second account (repeatable)."},
    {u"allowance", u"n", u"Give the demo account a plan of N AI actions (default 100)."},
    {u"auto-confirm", nullptr, u"Confirm every sign-in request at once, without the browser page."},
    {u"sign-in-account", u"id", u"Account that the browser page signs in: demo (default) or other."},
    {u"sign-in-ttl", u"seconds", u"Lifetime of a sign-in request, its expiresIn (default 600; 0 or less: expired at once)."},
    {u"job-polls", u"n", u"Fetches that answer a job as running before it ends (default 2)."},
    {u"job-outcome", u"outcome", u"How jobs end: complete (default), immediate, fail, fail-without-error, never."},
    {u"running-status", u"status", u"Status of a running job (default \"running\")."},
    {u"job-error-code", u"code", u"Error code of failed jobs (default generation_failed)."},
    {u"job-error-message", u"text", u"Error message of failed jobs."},
    {u"fail", u"endpoint:status[:body]",
     u"Answer ENDPOINT with STATUS and a json (default), html or empty body, 10 MiB of garbage with its length "
     u"(garbage) or streamed without one (garbage-stream), or the real answer with invalid UTF-8 in its first "
     u"string (bad-utf8) or 2^64 as its first integer (huge-number) (repeatable)."},
    {u"delay", u"endpoint:ms", u"Answer ENDPOINT after MS milliseconds (repeatable)."},
    {u"drop", u"endpoint", u"Close the connection of every request to ENDPOINT without an answer (repeatable)."},
    {u"cut", u"endpoint", u"Send the first half of ENDPOINT's answer, then reset the connection (repeatable)."},
    {u"llm-url", u"url",
     u"Write drafts with the OpenAI-compatible language model at URL, e.g. http://127.0.0.1:8080/v1 "
     u"(\"/chat/completions\" is added); https, or plain http on this computer only. The API key comes from "
     u"the environment variable PARLO_LLM_API_KEY or the keyring item with service ai.kestrin.parlo.llm and "
     u"account api-key, never from the command line."},
    {u"llm-model", u"name", u"The model's name as the server knows it (required with --llm-url)."},
    {u"llm-timeout", u"seconds", u"Time a job gives the model, waiting for a free place included (default 90)."},
    {u"llm-concurrency", u"n", u"Requests to the model at once; later jobs wait (default 2)."},
    {u"answer-wait", u"ms",
     u"With a language model: how long a job's creation waits for the model before it answers running "
     u"(default 5000, at most 15000)."},
    {u"fetch-wait", u"ms",
     u"With a language model: how long a fetch of a running job waits for the model before it answers "
     u"running (default 10000, at most 15000)."},
    {u"model-ports", u"list",
     u"Ports of 127.0.0.1 where the settings window looks for language-model servers, comma-separated "
     u"(default 8080,11434,1234,8000,5000,1337,4891)."},
    {u"config", u"file",
     u"Read the llm-* keys (\"key = value\" lines) from FILE instead of "
     u"$XDG_CONFIG_HOME/kestrin-parlo/parlo-service.conf; the command line wins over the file."},
};

// helpText appends this text as it stands, with no placeholders filled in. Names, defaults and
// limits in it are typed by hand, so a change to the switches, the ranges in parse or the
// endpoints has to be repeated here.
const char16_t *epilog = uR"(
Endpoints (below http://127.0.0.1:PORT + PATH; http://localhost:PORT works as well, any
other Host header is answered 421 invalid_host):
  GET  api/me                   {account, entitlement, profiles}; 401 sign_in_required
  POST api/auth/desktop/start   {challenge, locale} -> {id, confirmation, verificationUrl, expiresIn}
  POST api/auth/desktop/poll    {id, verifier} -> {status: "pending"} | {status: "connected", token}
  POST api/auth/logout          revokes the bearer token -> {ok: true}
  POST api/generate             {action, text, profileId, translationTarget, interfaceLanguage, requestId} -> job
  GET  api/jobs/ID              the job: running, then complete with result (or failed)
  PUT  api/profiles/ID          a business profile -> {profile}
  GET  api/destination          where selected text goes: {destination: "local"} (drafts written here)
                                or {destination: "model", host} (the language model's HOST[:PORT])
  POST api/model/reload         {} -> reads the configuration file again: {destination, host}; 400
                                invalid_model_settings (the old settings stay); also on SIGHUP
  POST api/model/test           {url, model[, apiKey]} -> one short chat: {ok, error?, milliseconds}
  POST api/model/models         {url[, apiKey]} -> the server's model listing: {models, error?}
  POST api/model/servers        {} -> servers answering on this computer's usual ports:
                                {servers: [{url, name, models, needsKey}]}
                                (without apiKey the stored key is used; no token needed, since only
                                this user's programs get an answer)
  GET  (PATH)?request=ID        the confirmation page; its form POSTs request and confirmation to PATH

ENDPOINT names for --fail, --delay, --drop, --cut and the request counts: all, me,
auth/desktop/start, auth/desktop/poll, auth/logout, generate, jobs, profiles, page, confirm,
destination, model (the four api/model endpoints).

With --control:
  GET  _control          the current switches
  POST _control          JSON with any of jobOutcome, jobPolls, runningStatus, jobError {code, message},
                         autoConfirm, signInAccount, signInTtl, faults [{endpoint, delayMs, drop, cut,
                         status, body: json|html|empty|raw|garbage|garbage-stream|bad-utf8|huge-number,
                         error, message, text, size (garbage bytes), times}], and the actions
                         reset (true; also signs out every issued session, in the sessions file as
                         well), resetStats (true), allowance {account: n}, issueToken (account id)
  GET  _control/stats    {total, counts {endpoint: n}, last {endpoint: request}, latest, written
                         {endpoint: {bytes, complete}}}; a request is {endpoint, method, path,
                         userAgent, authorization, account, contentType, acceptEncoding, body (text,
                         secrets hidden), json}; written: the body bytes of the last garbage or cut
                         answer that the connection took (the rest was never made)

Sessions: a token that a sign-in (or issueToken) hands out lasts 90 days and survives a
restart. Only its SHA-256, its account and its expiry are kept, owner-only, in
$XDG_DATA_HOME/kestrin-parlo/parlo-service-sessions.json (~/.local/share/... by default);
an unreadable or damaged file means signed out. --seed-token and --seed-token-other live in
memory only.

Real drafts: with --llm-url (or llm-url in the configuration file) each job sends one
chat-completions request to that model and stays running until the model has answered; it
then completes with the draft or fails with a plain reason. --job-polls and --job-outcome
apply to the predictable drafts only. A job's creation waits up to --answer-wait for the model,
and a fetch of a running job up to --fetch-wait, so that the draft goes out as soon as it is
written. SIGHUP (or POST api/model/reload) reads the configuration file again without a restart.

When ready, one line goes to stdout: "listening http://127.0.0.1:PORT/PATH/".
)";

QCommandLineOption optionFor(const Switch &s)
{
    // An option made without a value name is a flag to Qt: it takes no value, and the argument
    // after it is read on its own.
    if (!s.valueName)
        return QCommandLineOption(QString::fromUtf16(s.name), QString::fromUtf16(s.description));
    return QCommandLineOption(QString::fromUtf16(s.name), QString::fromUtf16(s.description),
                              QString::fromUtf16(s.valueName));
}

void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        u"parlo-service: the local reference service of Kestrin Parlo on 127.0.0.1."_s);
    // Only registers the help option, which is why it has no row in the table. parse() of
    // QCommandLineParser, unlike process(), neither prints the help nor exits, so
    // ServiceOptions::parse passes the request on in options.help.
    parser.addHelpOption();
    for (const Switch &s : switches)
        parser.addOption(optionFor(s));
}

// Reads a whole number within limits that both count as valid. Empty text, trailing letters
// ("90s"), a value too large for 64 bits and one outside the limits all give nullopt alike, so
// each caller words its own message with the range it wants.
std::optional<qint64> number(const QString &text, qint64 minimum, qint64 maximum)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

} // namespace

// Brings a base path into the one form that starts and ends with a slash: "parlo" and "/parlo"
// both become "/parlo/", and an empty path becomes "/". Gives nullopt for other characters, empty
// segments and the segments "." and "..".
std::optional<QString> ServiceOptions::normalizedBasePath(const QString &path)
{
    // \z matches only at the very end, whereas $ would also let a trailing line break through.
    static const QRegularExpression allowed(u"\\A[A-Za-z0-9._~/-]*\\z"_s);
    if (!allowed.match(path).hasMatch() || path.contains(u"//"_s))
        return std::nullopt;
    QString normal = path;
    if (!normal.startsWith(u'/'))
        normal.prepend(u'/');
    if (!normal.endsWith(u'/'))
        normal.append(u'/');
    // Checked after the slashes are added, because only then does a dot segment at either end
    // stand between two of them: ".." has become "/../" and "a/.." has become "/a/../". Dots
    // inside a name, as in "a..b", pass.
    if (normal.contains(u"//"_s) || normal.contains(u"/./"_s) || normal.contains(u"/../"_s))
        return std::nullopt;
    return normal;
}

Expected<ServiceOptions, QString> ServiceOptions::parse(const QStringList &arguments)
{
    // A key on the command line is visible to every user of the machine (ps, /proc); refuse
    // it by name, and never echo what follows it.
    for (const QString &argument : arguments.mid(1)) {
        // The letters-and-dashes class stops at "=", so only the option's name is searched:
        // "--llm-api-key=x" is refused, while "--llm-model=token" passes.
        static const QRegularExpression secret(u"\\A--?[a-z-]*(key|token|secret|password)"_s,
                                               QRegularExpression::CaseInsensitiveOption);
        // The seed tokens are the exception, and the prefix test covers --seed-token-other as
        // well. A new option whose name contains one of the four words would be refused here
        // before the parser sees it, unless it is exempted too.
        if (argument.startsWith(u'-') && secret.match(argument).hasMatch() && !argument.startsWith(u"--seed-token"_s))
            return u"the API key is never taken from the command line; set PARLO_LLM_API_KEY or store it in the "
                   "keyring"_s;
    }
    QCommandLineParser parser;
    describe(parser);
    // Unknown options and missing values end here with Qt's own message.
    if (!parser.parse(arguments))
        return parser.errorText();
    if (!parser.positionalArguments().isEmpty())
        return u"unexpected argument \"%1\""_s.arg(parser.positionalArguments().first());

    ServiceOptions options;
    // Parsing goes on after this, so a bad value next to --help still gives the error and not the
    // options.
    options.help = parser.isSet(u"help"_s);
    // Only options that were really given enter the map, so an absent key means "not set here" and
    // differs from one given with an empty value. The values stay unchecked text at this point.
    // Each of these keys needs a row in the table, since Qt knows only the options that describe
    // added.
    for (const QString &key : LlmConfig::keys()) {
        if (parser.isSet(key))
            options.llm.insert(key, parser.value(key));
    }
    if (parser.isSet(u"config"_s))
        options.configPath = parser.value(u"config"_s);
    // Pairs each name with a pointer to its field, so both waits share one range check and one
    // message.
    for (const auto &[name, wait] : {std::pair{u"answer-wait"_s, &options.answerWait},
                                     std::pair{u"fetch-wait"_s, &options.fetchWait}}) {
        if (!parser.isSet(name))
            continue;
        // Both ends are allowed: 0 and 15000 pass, 15001 is refused. The help text names the same
        // upper limit.
        const auto ms = number(parser.value(name), 0, 15000);
        if (!ms)
            return u"--%1 wants milliseconds from 0 to 15000"_s.arg(name);
        *wait = std::chrono::milliseconds(*ms);
    }
    // A given list replaces the default one as a whole and keeps its order and any repeats.
    if (parser.isSet(u"model-ports"_s)) {
        QList<quint16> ports;
        // Empty parts are skipped, so "8080,,1234," gives two ports, and an empty value gives an
        // empty list rather than the defaults.
        for (const QString &part : parser.value(u"model-ports"_s).split(u',', Qt::SkipEmptyParts)) {
            // Starts at 1, unlike --port, where 0 has a meaning of its own. The upper limit makes
            // the cast to quint16 below lossless.
            const auto port = number(part.trimmed(), 1, 65535);
            if (!port)
                return u"--model-ports wants port numbers separated by commas"_s;
            ports.append(quint16(*port));
        }
        options.modelPorts = ports;
    }
    // "auto" is handled like an option that was not given: the port field keeps its default. The
    // word must be in lower case; "Auto" is taken for a number and refused.
    if (parser.isSet(u"port"_s) && parser.value(u"port"_s) != u"auto") {
        const auto port = number(parser.value(u"port"_s), 0, 65535);
        if (!port)
            return u"--port wants auto or a number from 0 to 65535"_s;
        options.port = int(*port);
    }
    if (parser.isSet(u"base-path"_s)) {
        const auto path = normalizedBasePath(parser.value(u"base-path"_s));
        if (!path)
            return u"--base-path may hold letters, digits and -._~/ only"_s;
        options.basePath = *path;
    }
    options.control = parser.isSet(u"control"_s);
    options.seedTokens = parser.values(u"seed-token"_s);
    options.seedTokensOther = parser.values(u"seed-token-other"_s);
    // One check covers both lists, and its message names --seed-token for either of them.
    for (const QString &token : options.seedTokens + options.seedTokensOther) {
        if (token.isEmpty())
            return u"--seed-token wants a non-empty token"_s;
    }
    if (parser.isSet(u"allowance"_s)) {
        // With the largest 64-bit value as the upper limit, only negative numbers, numbers that do
        // not fit and text that is no number are refused.
        const auto allowance = number(parser.value(u"allowance"_s), 0, std::numeric_limits<qint64>::max());
        if (!allowance)
            return u"--allowance wants a non-negative number"_s;
        options.allowance = *allowance;
    }

    ServiceSwitches &s = options.switches;
    // Flags are assigned whether given or not, so for them the struct's default has no effect; the
    // options with values below are written only when given.
    s.autoConfirm = parser.isSet(u"auto-confirm"_s);
    if (parser.isSet(u"sign-in-account"_s))
        s.signInAccount = parser.value(u"sign-in-account"_s);
    if (parser.isSet(u"sign-in-ttl"_s)) {
        // Negative lifetimes are let through on purpose, since the help promises that 0 or less
        // means expired at once. The range is one day either way: -86400 passes, -86401 does not.
        const auto ttl = number(parser.value(u"sign-in-ttl"_s), -24 * 3600, 24 * 3600);
        if (!ttl)
            return u"--sign-in-ttl wants seconds from -86400 to 86400"_s;
        s.signInTtl = *ttl;
    }
    if (parser.isSet(u"job-polls"_s)) {
        // Limited to the range of int, so that the cast below cannot change the number.
        const auto polls = number(parser.value(u"job-polls"_s), 0, std::numeric_limits<int>::max());
        if (!polls)
            return u"--job-polls wants a non-negative number"_s;
        s.job.polls = int(*polls);
    }
    if (parser.isSet(u"job-outcome"_s)) {
        // An unknown name is an error instead of falling back to the default, so a misspelt
        // outcome cannot quietly run a different test.
        const auto outcome = JobOutcomes::fromName(parser.value(u"job-outcome"_s));
        if (!outcome)
            return u"--job-outcome is complete, immediate, fail, fail-without-error or never"_s;
        s.job.outcome = *outcome;
    }
    // This status and the error code and message below are taken as they are, even when empty, so
    // tests can make the service send values a client does not expect.
    if (parser.isSet(u"running-status"_s))
        s.job.runningStatus = parser.value(u"running-status"_s);
    if (parser.isSet(u"job-error-code"_s))
        s.job.errorCode = parser.value(u"job-error-code"_s);
    if (parser.isSet(u"job-error-message"_s))
        s.job.errorMessage = parser.value(u"job-error-message"_s);

    using Reader = Expected<Fault, QString> (*)(const QString &);
    // Each of the four options has its own reader, and all of them fill the same list. The faults
    // are therefore grouped by option in this order, and only within one option do they follow the
    // command line: "--delay me:5 --fail me:500" puts the failure first.
    for (const auto &[name, read] : {std::pair<QString, Reader>{u"fail"_s, &FaultArguments::failure},
                                     std::pair<QString, Reader>{u"delay"_s, &FaultArguments::delay},
                                     std::pair<QString, Reader>{u"drop"_s, &FaultArguments::drop},
                                     std::pair<QString, Reader>{u"cut"_s, &FaultArguments::cut}}) {
        // values() returns every use of a repeatable option, where value() would give only the
        // last.
        for (const QString &argument : parser.values(name)) {
            auto fault = read(argument);
            // The reader's message is passed on as it is, and faults read before it are dropped
            // with the rest of the options.
            if (!fault)
                return fault.error();
            s.faults.append(*fault);
        }
    }
    return options;
}

// Builds a parser of its own and parses nothing, so the text does not depend on the arguments and
// can be shown without a successful parse.
QString ServiceOptions::helpText()
{
    QCommandLineParser parser;
    describe(parser);
    return parser.helpText() + QString::fromUtf16(epilog);
}

} // namespace parlo
