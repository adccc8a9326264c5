// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include "host/win/name_lookup.h"

#include <memory>

#include "host/ascii.h"
#include "host/win/message_pump.h"

namespace tamrel::win_host {
namespace {

// A cancel is confirmed within milliseconds where it works at all.
constexpr DWORD kCancelWait = 5000;

std::wstring Unbracketed(const std::wstring& host) {
  if (host.size() > 2 && host.front() == L'[' && host.back() == L']')
    return host.substr(1, host.size() - 2);
  return host;
}

struct AddressInfoFree {
  void operator()(ADDRINFOW* info) const { FreeAddrInfoW(info); }
};
using NumericInfo = std::unique_ptr<ADDRINFOW, AddressInfoFree>;

// `host` as a numeric address, looked up without any network.
NumericInfo NumericAddress(const std::wstring& host, INTERNET_PORT port) {
  ADDRINFOW hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  const std::wstring service = std::to_wstring(port);
  if (GetAddrInfoW(Unbracketed(host).c_str(), service.c_str(), &hints, &found) != 0) return {};
  return NumericInfo(found);
}

// A cancellable name lookup (GetAddrInfoExW with an OVERLAPPED) is there
// from Windows 8 on; these two come with it.
using CancelLookup = INT(WSAAPI*)(LPHANDLE);
using LookupResult = INT(WSAAPI*)(LPOVERLAPPED);
template <typename Function>
Function Ws2Function(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ws2_32.dll"), name)));
}

bool CanLookUpCancellably() {
  return Ws2Function<CancelLookup>("GetAddrInfoExCancel") &&
         Ws2Function<LookupResult>("GetAddrInfoExOverlappedResult");
}

void AddEndpoint(const sockaddr* address, size_t length, std::vector<Endpoint>& into) {
  const char* bytes = reinterpret_cast<const char*>(address);
  into.emplace_back(bytes, bytes + length);
}

// One GetAddrInfoExW in flight, and what it writes to. Lives until the
// lookup has ended: when a cancel is not confirmed, it is left to the
// lookup rather than freed under it.
struct Lookup {
  OVERLAPPED overlapped{};
  ADDRINFOEXW* result = nullptr;
  HANDLE cancel = nullptr;
  Lookup() { overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Lookup() {
    if (result) FreeAddrInfoExW(result);
    if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;
};

std::vector<Endpoint> LookUpName(const std::wstring& host, INTERNET_PORT port, ULONGLONG deadline) {
  std::vector<Endpoint> endpoints;
  if (!CanLookUpCancellably()) return endpoints;
  auto lookup = std::make_unique<Lookup>();
  if (!lookup->overlapped.hEvent) return endpoints;
  ADDRINFOEXW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  const std::wstring service = std::to_wstring(port);
  const int started =
      GetAddrInfoExW(host.c_str(), service.c_str(), NS_DNS, nullptr, &hints, &lookup->result,
                     nullptr, &lookup->overlapped, nullptr, &lookup->cancel);
  if (started == WSA_IO_PENDING) {
    if (WaitPumping(lookup->overlapped.hEvent, deadline) != WaitEnd::Signalled) {
      Ws2Function<CancelLookup>("GetAddrInfoExCancel")(&lookup->cancel);
      // Confirmed at once where the cancel works; where it does not (Wine),
      // the lookup of a name that hangs is left what it writes to: a small
      // leak beats a wild write.
      if (WaitPumping(lookup->overlapped.hEvent, GetTickCount64() + kCancelWait) !=
          WaitEnd::Signalled)
        lookup.release();
      return endpoints;
    }
  } else if (started != NO_ERROR) {
    return endpoints;
  }
  if (Ws2Function<LookupResult>("GetAddrInfoExOverlappedResult")(&lookup->overlapped) != NO_ERROR)
    return endpoints;
  // mingw-w64 declares ai_next with a tag of its own spelling: the same struct.
  for (const ADDRINFOEXW* at = lookup->result; at;
       at = reinterpret_cast<const ADDRINFOEXW*>(at->ai_next))
    AddEndpoint(at->ai_addr, at->ai_addrlen, endpoints);
  return endpoints;
}

}  // namespace

bool CanResolve(const std::wstring& host, INTERNET_PORT port) {
  return NumericAddress(host, port) || CanLookUpCancellably();
}

bool IsLoopback(const std::wstring& host) {
  if (EqualsIgnoringCase(std::wstring_view(host), L"localhost")) return true;
  const NumericInfo numeric = NumericAddress(host, 80);
  if (!numeric) return false;
  if (numeric->ai_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(numeric->ai_addr);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(numeric->ai_addr);
  return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
}

std::vector<Endpoint> Resolve(const std::wstring& host, INTERNET_PORT port, ULONGLONG deadline) {
  if (const NumericInfo numeric = NumericAddress(host, port)) {
    std::vector<Endpoint> endpoints;
    for (const ADDRINFOW* at = numeric.get(); at; at = at->ai_next)
      AddEndpoint(at->ai_addr, at->ai_addrlen, endpoints);
    return endpoints;
  }
  return LookUpName(host, port, deadline);
}

}  // namespace tamrel::win_host
