#include "control/ControlServer.h"

#include "control/CommandSpec.h"
#include "model/ClientVersion.h"
#include "model/HarWriter.h"
#include "model/SharePassword.h"
#include "model/TunnelLookup.h"
#include "model/TunnelName.h"
#include "model/TunnelStore.h"
#include "platform/PeerCredentials.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace {

// Marks a socket whose one reply has gone out.
constexpr char repliedProperty[] = "quillbyReplied";
// Marks a socket that stays open after its reply (url --follow).
constexpr char followingProperty[] = "quillbyFollowing";

QJsonValue timeOrNull(const QDateTime& time) {
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODate))
                          : QJsonValue(QJsonValue::Null);
}

// https://USER:PASSWORD@NAME.trycloudflare.com, both parts encoded as a URL's userinfo needs;
// the URL alone without a password.
QString withCredentials(const QString& url, const QString& password) {
    const qsizetype host = url.indexOf(QLatin1String("://")) + 3;
    if (password.isEmpty() || host < 3)
        return url;
    const QByteArray subDelims = "!$&'()*+,;=";
    return url.left(host) +
           QString::fromLatin1(
               QUrl::toPercentEncoding(SharePassword::userName.toString(), subDelims)) +
           QLatin1Char(':') + QString::fromLatin1(QUrl::toPercentEncoding(password, subDelims)) +
           QLatin1Char('@') + url.mid(host);
}

// An upgraded entry's WebSocket messages, oldest first; text frames as text, others as base64.
QJsonArray messagesOf(const HttpExchange& exchange) {
    QJsonArray list;
    for (const WebSocketMessage& message : exchange.messages) {
        QJsonObject item{{QStringLiteral("direction"), message.toServer
                                                           ? QStringLiteral("toServer")
                                                           : QStringLiteral("toClient")},
                         {QStringLiteral("time"), message.time.toUTC().toString(Qt::ISODateWithMs)},
                         {QStringLiteral("opcode"), message.opcode},
                         {QStringLiteral("size"), message.size}};
        if (message.isText())
            item.insert(QStringLiteral("text"), message.text());
        else
            item.insert(QStringLiteral("base64"), QString::fromLatin1(message.payload.toBase64()));
        if (message.unreadable)
            item.insert(QStringLiteral("unreadable"), true);
        list.append(item);
    }
    return list;
}

// One line of `quillby requests`.
QJsonObject summaryOf(const HttpExchange& exchange) {
    QJsonObject summary{{QStringLiteral("id"), qint64(exchange.id)},
                        {QStringLiteral("time"), exchange.time.toUTC().toString(Qt::ISODateWithMs)},
                        {QStringLiteral("method"), QString::fromUtf8(exchange.method)},
                        {QStringLiteral("path"), QString::fromUtf8(exchange.target)},
                        {QStringLiteral("status"), exchange.status},
                        {QStringLiteral("reason"), QString::fromUtf8(exchange.reason)},
                        {QStringLiteral("durationMs"), double(exchange.durationUs) / 1000},
                        {QStringLiteral("requestBytes"), exchange.requestBodySize},
                        {QStringLiteral("responseBytes"), exchange.responseBodySize},
                        {QStringLiteral("replayed"), exchange.replayed}};
    if (!exchange.messages.isEmpty())
        summary.insert(QStringLiteral("messages"), messagesOf(exchange));
    if (exchange.messagesDropped > 0)
        summary.insert(QStringLiteral("messagesDropped"), exchange.messagesDropped);
    return summary;
}

QString idText(const TunnelInstance& tunnel) {
    return tunnel.id().toString(QUuid::WithoutBraces).toUpper();
}

QString quoted(const QString& name) {
    return QLatin1Char('\'') + name + QLatin1Char('\'');
}

// Ends the connection if the client does not keep up.
void armIdleTimer(QLocalSocket* socket) {
    auto* timer = socket->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(socket);
        timer->setSingleShot(true);
        timer->setInterval(ControlServer::idleTimeoutMs);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }
    timer->start();
}

void stopIdleTimer(QLocalSocket* socket) {
    if (auto* timer = socket->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        timer->stop();
}

} // namespace

ControlServer::ControlServer(QLocalServer* server, TunnelStore* store, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_store(store) {
    connect(m_server, &QLocalServer::newConnection, this, &ControlServer::accept);
}

ControlServer::~ControlServer() {
    if (!m_server)
        return;
    // Their waits call back into this object; none may outlive it. Followers hear why.
    for (QLocalSocket* socket : m_server->findChildren<QLocalSocket*>()) {
        if (socket->property(followingProperty).toBool()) {
            sendEvent(socket, {{QStringLiteral("event"), QStringLiteral("quit")}});
            socket->disconnectFromServer();
        }
        delete socket;
    }
}

QString ControlServer::stateName(const TunnelInstance& tunnel) {
    switch (tunnel.state()) {
    case TunnelInstance::State::Stopped:
        return QStringLiteral("stopped");
    case TunnelInstance::State::Connecting:
        return QStringLiteral("connecting");
    case TunnelInstance::State::Active:
        return QStringLiteral("active");
    case TunnelInstance::State::Reconnecting:
        return QStringLiteral("reconnecting");
    case TunnelInstance::State::Stopping:
        return QStringLiteral("stopping");
    }
    return {};
}

QJsonObject ControlServer::describe(const TunnelInstance& tunnel) {
    const QString problem = tunnel.problem();
    return {{QStringLiteral("id"), idText(tunnel)},
            {QStringLiteral("name"), tunnel.config().name},
            {QStringLiteral("port"), tunnel.config().port},
            {QStringLiteral("state"), stateName(tunnel)},
            {QStringLiteral("url"),
             tunnel.tunnelURL() ? QJsonValue(*tunnel.tunnelURL()) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("problem"),
             problem.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(problem)},
            {QStringLiteral("rewriteHost"), tunnel.config().rewriteHost},
            {QStringLiteral("inspect"), tunnel.config().inspect},
            {QStringLiteral("requests"), qint64(tunnel.gateway()->requests())},
            {QStringLiteral("lastRequestAt"), timeOrNull(tunnel.gateway()->lastRequestAt())},
            {QStringLiteral("password"), tunnel.config().password},
            {QStringLiteral("stopsAt"), timeOrNull(tunnel.stopsAt())}};
}

QJsonObject ControlServer::client() const {
    auto text = [](const QString& value) {
        return value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
    };
    ClientVersion* version = m_store->services().clientVersion;
    if (!version)
        return {};
    version->refresh();
    return {{QStringLiteral("path"), text(version->path())},
            {QStringLiteral("version"), text(version->version())}};
}

void ControlServer::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Another user reached the socket despite its permissions: say nothing, hang up.
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The buffer stops filling at the bound, so a flood costs no more than this.
        socket->setReadBufferSize(ControlRequest::maxLineBytes + 2);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        armIdleTimer(socket);
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void ControlServer::read(QLocalSocket* socket) {
    if (socket->property(repliedProperty).toBool())
        return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > ControlRequest::maxLineBytes)
            fail(socket, ControlRequest::tooLarge());
        return;
    }
    QByteArray line = socket->readLine(ControlRequest::maxLineBytes + 2);
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    stopIdleTimer(socket);
    const ControlRequest::Parsed parsed = ControlRequest::parse(line);
    if (const auto* error = std::get_if<ControlError>(&parsed))
        fail(socket, *error);
    else
        execute(socket, std::get<ControlRequest>(parsed));
}

void ControlServer::execute(QLocalSocket* socket, const ControlRequest& request) {
    using Command = ControlRequest::Command;
    switch (request.command()) {
    case Command::Show:
        emit showRequested();
        reply(socket, {});
        return;
    case Command::List: {
        QJsonArray tunnels;
        for (const TunnelInstance* tunnel : m_store->instances())
            tunnels.append(describe(*tunnel));
        reply(socket, {{QStringLiteral("tunnels"), tunnels}, {QStringLiteral("client"), client()}});
        return;
    }
    case Command::Start:
        if (TunnelInstance* tunnel = resolve(socket, request.tunnel)) {
            if (!startTunnel(socket, tunnel))
                return;
            if (request.stopAfter)
                tunnel->setStopAfter(*request.stopAfter);
            reply(socket, {{QStringLiteral("tunnel"), describe(*tunnel)}});
        }
        return;
    case Command::Stop:
        if (request.all) {
            replyWhenStopped(socket, m_store->instances());
        } else if (TunnelInstance* tunnel = resolve(socket, request.tunnel)) {
            replyWhenStopped(socket, {tunnel});
        }
        return;
    case Command::Url:
        if (TunnelInstance* tunnel = resolve(socket, request.tunnel)) {
            if (request.follow)
                follow(socket, tunnel, request.credentials);
            else
                replyWhenActive(socket, tunnel, request.waitMs, request.credentials);
        }
        return;
    case Command::Set:
        if (TunnelInstance* tunnel = resolve(socket, request.tunnel))
            set(socket, tunnel, request);
        return;
    case Command::Requests:
        if (TunnelInstance* tunnel = resolve(socket, request.tunnel))
            listRequests(socket, tunnel, request);
        return;
    case Command::Replay:
        if (TunnelInstance* tunnel = resolve(socket, request.tunnel))
            replay(socket, tunnel, request.requestId);
        return;
    case Command::Remove:
        if (TunnelInstance* tunnel = resolve(socket, request.tunnel)) {
            const QJsonObject removed = describe(*tunnel);
            m_store->removeTunnel(tunnel->id());
            reply(socket, {{QStringLiteral("tunnel"), removed}});
        }
        return;
    case Command::Add: {
        // As the window's "+": the default name, or the given one trimmed and not empty.
        const QString name = request.name ? trimTunnelName(*request.name) : tr("Tunnel");
        if (name.isEmpty()) {
            fail(socket, {ControlError::Code::InvalidArgument, tr("The name is empty.")});
            return;
        }
        m_store->addTunnel(name, request.port);
        TunnelInstance* tunnel = m_store->instances().back();
        if (!request.startNow || startTunnel(socket, tunnel))
            reply(socket, {{QStringLiteral("tunnel"), describe(*tunnel)}});
        return;
    }
    case Command::Share: {
        // The tunnel already on that port (an active one first, then a running one), else a
        // new one named as the port scanner names them.
        auto rank = [](const TunnelInstance& tunnel) {
            return tunnel.state() == TunnelInstance::State::Active ? 2 : tunnel.isRunning() ? 1 : 0;
        };
        TunnelInstance* chosen = nullptr;
        for (TunnelInstance* tunnel : m_store->instances()) {
            if (tunnel->config().port == request.port && (!chosen || rank(*tunnel) > rank(*chosen)))
                chosen = tunnel;
        }
        if (!chosen) {
            m_store->addTunnel(tr("Port %1").arg(request.port), request.port);
            chosen = m_store->instances().back();
        }
        if (!startTunnel(socket, chosen))
            return;
        const bool password = request.password.value_or(false);
        if (password)
            chosen->setRequirePassword(true);
        if (request.stopAfter)
            chosen->setStopAfter(*request.stopAfter);
        replyWhenActive(socket, chosen, request.waitMs, password);
        return;
    }
    }
}

TunnelInstance* ControlServer::resolve(QLocalSocket* socket, const QString& text) {
    const QString wanted = trimTunnelName(text);
    QList<TunnelConfig> configs;
    for (const TunnelInstance* tunnel : m_store->instances())
        configs.append(tunnel->config());
    QList<TunnelInstance*> matches;
    for (const qsizetype index : lookUpTunnels(configs, text))
        matches.append(m_store->instances()[size_t(index)]);
    if (matches.size() == 1)
        return matches.front();
    if (matches.isEmpty()) {
        fail(socket, {ControlError::Code::NoMatch,
                      tr("No tunnel has the name, port or id \"%1\".").arg(wanted)});
        return nullptr;
    }
    QJsonArray listed;
    for (const TunnelInstance* tunnel : matches)
        listed.append(describe(*tunnel));
    fail(socket,
         {ControlError::Code::Ambiguous,
          tr("\"%1\" matches %n tunnels; name one by its id:", nullptr, int(matches.size()))
              .arg(wanted)},
         {{QStringLiteral("matches"), listed}});
    return nullptr;
}

bool ControlServer::startTunnel(QLocalSocket* socket, TunnelInstance* tunnel) {
    if (tunnel->isRunning())
        return true;
    const auto& findClient = m_store->services().findClient;
    if (findClient && !findClient()) {
        fail(socket,
             {ControlError::Code::NoClient, tr("cloudflared is not installed, so %1 cannot start.")
                                                .arg(quoted(tunnel->config().name))});
        return false;
    }
    tunnel->start();
    if (!tunnel->isRunning()) {
        fail(socket, {ControlError::Code::StartFailed,
                      tr("%1 failed to start.").arg(quoted(tunnel->config().name))});
        return false;
    }
    return true;
}

void ControlServer::replyWhenActive(QLocalSocket* socket, TunnelInstance* tunnel, qint64 waitMs,
                                    bool credentials) {
    // Lives as long as the wait: deleting it ends the connections and the timer.
    auto* wait = new QObject(socket);
    const QPointer<TunnelInstance> watched(tunnel);
    const QString name = quoted(tunnel->config().name);
    auto settle = [this, socket, wait, watched, name, waitMs, credentials](bool timedOut) {
        if (!watched) {
            fail(socket, {ControlError::Code::Stopped, tr("%1 was removed.").arg(name)});
        } else if (watched->state() == TunnelInstance::State::Active) {
            QJsonObject fields{{QStringLiteral("tunnel"), describe(*watched)},
                               {QStringLiteral("url"), *watched->tunnelURL()}};
            if (credentials)
                fields.insert(QStringLiteral("credentialsUrl"),
                              withCredentials(*watched->tunnelURL(), watched->password()));
            reply(socket, fields);
        } else if (!watched->isRunning()) {
            const QString problem = watched->problem();
            fail(socket,
                 {ControlError::Code::Stopped,
                  problem.isEmpty() ? tr("%1 is not running.").arg(name)
                                    : tr("%1 is not running: %2").arg(name, problem)},
                 {{QStringLiteral("tunnel"), describe(*watched)}});
        } else if (timedOut) {
            const QString problem = watched->problem();
            const QString state = stateName(*watched);
            fail(socket,
                 {waitMs > 0 ? ControlError::Code::Timeout : ControlError::Code::NotActive,
                  problem.isEmpty() ? tr("%1 is still %2.").arg(name, state)
                                    : tr("%1 is still %2: %3").arg(name, state, problem)},
                 {{QStringLiteral("tunnel"), describe(*watched)}});
        } else {
            return;
        }
        wait->deleteLater();
    };
    settle(false);
    if (socket->property(repliedProperty).toBool())
        return;
    if (waitMs <= 0) {
        settle(true);
        return;
    }
    // Looked at once the change is complete: a restart's launch announces changes while it is
    // neither running nor restarting yet.
    connect(
        tunnel, &TunnelInstance::changed, wait, [settle] { settle(false); }, Qt::QueuedConnection);
    connect(tunnel, &QObject::destroyed, wait, [settle] { settle(false); });
    auto* timer = new QTimer(wait);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, wait, [settle] { settle(true); });
    timer->start(std::chrono::milliseconds(waitMs));
}

void ControlServer::follow(QLocalSocket* socket, TunnelInstance* tunnel, bool credentials) {
    socket->setProperty(followingProperty, true);
    reply(socket, {{QStringLiteral("tunnel"), describe(*tunnel)}});
    auto* watch = new QObject(socket);
    const QPointer<TunnelInstance> watched(tunnel);
    auto lastSent = std::make_shared<QString>();
    // Each start's first active moment; with credentials, also a password turned on or off.
    auto sendActive = [this, socket, watched, credentials, lastSent](bool always) {
        if (!watched || watched->state() != TunnelInstance::State::Active)
            return;
        const QString url = *watched->tunnelURL();
        const QString shown = credentials ? withCredentials(url, watched->password()) : url;
        if (!always && shown == *lastSent)
            return;
        *lastSent = shown;
        QJsonObject fields{{QStringLiteral("event"), QStringLiteral("active")},
                           {QStringLiteral("url"), url}};
        if (credentials)
            fields.insert(QStringLiteral("credentialsUrl"), shown);
        sendEvent(socket, fields);
    };
    connect(tunnel, &TunnelInstance::becameActive, watch, [sendActive] { sendActive(true); });
    if (credentials)
        connect(tunnel, &TunnelInstance::changed, watch, [sendActive] { sendActive(false); });
    auto ended = std::make_shared<bool>(false);
    auto checkRemoved = [this, socket, watched, ended] {
        const auto& listed = m_store->instances();
        if (*ended || (watched && std::find(listed.begin(), listed.end(), watched) != listed.end()))
            return;
        *ended = true;
        sendEvent(socket, {{QStringLiteral("event"), QStringLiteral("removed")}});
        socket->disconnectFromServer();
    };
    connect(m_store, &TunnelStore::instancesChanged, watch, checkRemoved);
    connect(tunnel, &QObject::destroyed, watch, checkRemoved);
    sendActive(true);
}

void ControlServer::sendEvent(QLocalSocket* socket, QJsonObject fields) {
    if (socket->state() != QLocalSocket::ConnectedState)
        return;
    fields.insert(QStringLiteral("v"), ControlRequest::version);
    socket->write(QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n');
    // Hands what it can to the system now; what is left waits for the reader.
    socket->flush();
    if (socket->bytesToWrite() > followBufferBytes) {
        socket->abort();
        socket->deleteLater();
    }
}

void ControlServer::set(QLocalSocket* socket, TunnelInstance* tunnel,
                        const ControlRequest& request) {
    using Code = ControlError::Code;
    const QString name = request.name ? trimTunnelName(*request.name) : QString();
    if (request.name && name.isEmpty()) {
        fail(socket, {Code::InvalidArgument, tr("The name is empty.")});
        return;
    }
    if (!request.name && request.port == 0 && !request.rewriteHost && !request.inspect &&
        !request.password && !request.stopAfter) {
        fail(socket, {Code::InvalidArgument,
                      tr("Nothing to change: give --name, --port, --rewrite-host, --inspect, "
                         "--password or --for.")});
        return;
    }
    // Checked before anything changes, so that a refused request changes nothing.
    if (request.stopAfter && *request.stopAfter && !tunnel->isRunning()) {
        fail(socket, {Code::Stopped, tr("%1 is not running; a time limit needs a running tunnel.")
                                         .arg(quoted(tunnel->config().name))});
        return;
    }
    // As the window's controls do, live, with the same child and URL; each saves through the
    // store at once.
    if (request.name)
        tunnel->setName(name);
    if (request.password)
        tunnel->setRequirePassword(*request.password);
    if (request.stopAfter)
        tunnel->setStopAfter(*request.stopAfter);
    if (request.port != 0)
        tunnel->updatePort(request.port);
    if (request.inspect)
        tunnel->setInspect(*request.inspect);
    if (request.rewriteHost)
        tunnel->setRewriteHost(*request.rewriteHost);
    reply(socket, {{QStringLiteral("tunnel"), describe(*tunnel)}});
}

void ControlServer::listRequests(QLocalSocket* socket, TunnelInstance* tunnel,
                                 const ControlRequest& request) {
    const RequestLog* log = tunnel->gateway()->log();
    const int count = log->rowCount();
    const int wanted = request.limit > 0 ? int(qMin<qint64>(request.limit, count)) : count;
    const QString base = tunnel->tunnelURL().value_or(
        QStringLiteral("http://localhost:%1").arg(tunnel->config().port));
    // Newest first while the reply stays within its bound: bodies go first, then older entries.
    const qint64 budget = ControlRequest::maxReplyBytes - 64 * 1024;
    qint64 used = 0;
    int omitted = 0;
    int bodiesCut = 0;
    QList<QJsonObject> taken;
    for (int row = 0; row < wanted; ++row) {
        HttpExchange exchange = log->exchangeAt(row);
        auto itemOf = [&] {
            return request.har ? HarWriter::entry(exchange, base) : summaryOf(exchange);
        };
        QJsonObject item = itemOf();
        qint64 size = QJsonDocument(item).toJson(QJsonDocument::Compact).size();
        const bool payloads =
            !exchange.messages.isEmpty() ||
            (request.har && !(exchange.requestBody.isEmpty() && exchange.responseBody.isEmpty()));
        if (used + size > budget && payloads) {
            exchange.requestBody.clear();
            exchange.responseBody.clear();
            for (WebSocketMessage& message : exchange.messages)
                message.payload.clear();
            item = itemOf();
            size = QJsonDocument(item).toJson(QJsonDocument::Compact).size();
            ++bodiesCut;
        }
        if (used + size > budget) {
            omitted = wanted - row;
            break;
        }
        used += size;
        taken.prepend(item);
    }
    QJsonArray items;
    for (const QJsonObject& item : taken)
        items.append(item);
    reply(socket, {{request.har ? QStringLiteral("har") : QStringLiteral("requests"),
                    request.har ? QJsonValue(HarWriter::archive(items)) : QJsonValue(items)},
                   {QStringLiteral("omitted"), omitted},
                   {QStringLiteral("bodiesCut"), bodiesCut}});
}

void ControlServer::replay(QLocalSocket* socket, TunnelInstance* tunnel, qint64 requestId) {
    using Code = ControlError::Code;
    TunnelGateway* capture = tunnel->gateway();
    RequestLog* log = capture->log();
    const int row = log->rowOf(quint64(requestId));
    const QString name = quoted(tunnel->config().name);
    if (row < 0) {
        fail(socket,
             {Code::NoMatch, tr("%1 has no request %2 in its log.").arg(name).arg(requestId)});
        return;
    }
    if (!capture->isListening()) {
        fail(socket, {Code::Stopped, tr("%1 does not inspect requests.").arg(name)});
        return;
    }
    const HttpExchange original = log->exchangeAt(row);
    const quint64 newestBefore = log->exchangeAt(0).id;
    // The new entry is the first replay of this request that arrives after now.
    auto* wait = new QObject(socket);
    connect(
        log, &QAbstractItemModel::rowsInserted, wait,
        [this, socket, wait, log, original, newestBefore](const QModelIndex&, int first, int last) {
            for (int row = first; row <= last; ++row) {
                const HttpExchange& entry = log->exchangeAt(row);
                if (entry.replayed && entry.id > newestBefore && entry.method == original.method &&
                    entry.target == original.target) {
                    reply(socket, {{QStringLiteral("request"), summaryOf(entry)}});
                    wait->deleteLater();
                    return;
                }
            }
        });
    auto* timer = new QTimer(wait);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, wait, [this, socket, name] {
        fail(socket, {Code::Timeout, tr("The request sent again through %1 was not answered in "
                                        "time.")
                                         .arg(name)});
    });
    const CommandSpec* spec =
        CommandSpec::find(ControlRequest::commandName(ControlRequest::Command::Replay));
    timer->start(int(spec->defaultWaitMs));
    capture->replay(original);
}

void ControlServer::replyWhenStopped(QLocalSocket* socket,
                                     const std::vector<TunnelInstance*>& tunnels) {
    // Answered once every child has exited, so that a start right after finds them stopped.
    auto* wait = new QObject(socket);
    QList<QPointer<TunnelInstance>> watched;
    for (TunnelInstance* tunnel : tunnels) {
        watched.append(tunnel);
        tunnel->stop();
    }
    auto settle = [this, socket, wait, watched] {
        if (std::any_of(watched.begin(), watched.end(),
                        [](const QPointer<TunnelInstance>& t) { return t && t->hasChild(); }))
            return;
        reply(socket, {});
        wait->deleteLater();
    };
    for (TunnelInstance* tunnel : tunnels)
        connect(tunnel, &TunnelInstance::childGone, wait, settle);
    settle();
}

void ControlServer::reply(QLocalSocket* socket, QJsonObject fields) {
    if (socket->property(repliedProperty).toBool())
        return;
    socket->setProperty(repliedProperty, true);
    fields.insert(QStringLiteral("v"), ControlRequest::version);
    if (!fields.contains(QStringLiteral("ok")))
        fields.insert(QStringLiteral("ok"), true);
    socket->write(QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n');
    if (socket->property(followingProperty).toBool())
        return;
    // Closed once the reply is out; a client that does not read it is dropped.
    socket->disconnectFromServer();
    if (socket->state() != QLocalSocket::UnconnectedState)
        armIdleTimer(socket);
}

void ControlServer::fail(QLocalSocket* socket, const ControlError& error, QJsonObject fields) {
    fields.insert(QStringLiteral("ok"), false);
    fields.insert(QStringLiteral("error"), ControlError::nameOf(error.code));
    fields.insert(QStringLiteral("message"), error.message);
    reply(socket, std::move(fields));
}
