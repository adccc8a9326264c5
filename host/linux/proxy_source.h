// Which proxies the Linux fetch goes through for an address: the system's
// settings in the program, a fixed proxy or none in tests.
#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QUrl>
#include <functional>

namespace tamrel::linux_host {

// The proxies to try for `url`, in order of preference; NoProxy first (or
// none at all) means a direct connection.
using ProxySource = std::function<QList<QNetworkProxy>(const QUrl& url)>;

// The system's proxy settings (the proxy variables, or the desktop's),
// turned on for the whole application when this is made
// (QNetworkProxyFactory::setUseSystemConfiguration). Loopback always goes
// direct.
ProxySource SystemProxies();

}  // namespace tamrel::linux_host
