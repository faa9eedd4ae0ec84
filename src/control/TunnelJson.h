#pragma once

#include <QJsonObject>
#include <QString>

class ClientVersion;
class TunnelInstance;

// A tunnel as the commands show it, and the client that runs the tunnels.
namespace TunnelJson {

QJsonObject describe(const TunnelInstance& tunnel);
// stopped, connecting, active, reconnecting or stopping.
QString stateName(const TunnelInstance& tunnel);
// Its path and version, each null while unknown; nothing without a version checker.
QJsonObject client(ClientVersion* version);
// https://USER:PASSWORD@NAME.trycloudflare.com, both parts encoded as a URL's userinfo needs;
// the URL alone without a password.
QString withCredentials(const QString& url, const QString& password);

} // namespace TunnelJson
