#include "host/linux/proxy_source.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

namespace tamrel::linux_host {

ProxySource SystemProxies() {
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  // The application's query, not the system's own: it is the one that
  // sends loopback direct whatever the settings say.
  return
      [](const QUrl& url) { return QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url)); };
}

}  // namespace tamrel::linux_host
