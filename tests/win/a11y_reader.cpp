// Test-only: reads the panel as a screen reader does, through MSAA, and
// prints what it finds, one UTF-8 line each:
//   window ROLE NAME                  the panel's client object
//   child N ROLE NAME [| VALUE]       each of its children, in order
//   namechange NAME                   a name change raised for an object
//                                     of the panel, as it comes
//   a11y_reader.exe SECONDS           reads the tree, then listens so long
// Exit status 2 when the panel's window does not appear within 20 s, 3 when
// it has no accessible object.
#include <oleacc.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

HWND panel = nullptr;
// mingw's import library holds IID_IAccessible as a function stub, not
// the GUID.
const IID kIAccessible = __uuidof(IAccessible);

void PrintLine(const std::wstring& line) {
  const std::wstring whole = line + L"\n";
  const int size = WideCharToMultiByte(CP_UTF8, 0, whole.c_str(), static_cast<int>(whole.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, whole.c_str(), static_cast<int>(whole.size()), bytes.data(), size,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
}

VARIANT Self() {
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  return self;
}

std::wstring Taken(BSTR text) {
  std::wstring out = text ? std::wstring(text, SysStringLen(text)) : L"";
  SysFreeString(text);
  return out;
}

std::wstring Name(IAccessible* object, VARIANT child) {
  BSTR name = nullptr;
  return SUCCEEDED(object->get_accName(child, &name)) ? Taken(name) : L"";
}

std::wstring Value(IAccessible* object, VARIANT child) {
  BSTR value = nullptr;
  return SUCCEEDED(object->get_accValue(child, &value)) ? Taken(value) : L"";
}

long Role(IAccessible* object, VARIANT child) {
  VARIANT role;
  VariantInit(&role);
  if (FAILED(object->get_accRole(child, &role)) || role.vt != VT_I4) return -1;
  return role.lVal;
}

std::wstring Describe(IAccessible* object, VARIANT child) {
  std::wstring line = std::to_wstring(Role(object, child)) + L" " + Name(object, child);
  const std::wstring value = Value(object, child);
  if (!value.empty()) line += L" | " + value;
  return line;
}

void ReadTree(IAccessible* window) {
  PrintLine(L"window " + Describe(window, Self()));
  long count = 0;
  window->get_accChildCount(&count);
  std::vector<VARIANT> children(static_cast<std::size_t>(count));
  long got = 0;
  if (count > 0) AccessibleChildren(window, 0, count, children.data(), &got);
  for (long i = 0; i < got; ++i) {
    VARIANT& child = children[static_cast<std::size_t>(i)];
    std::wstring line = L"child " + std::to_wstring(i) + L" ";
    if (child.vt == VT_DISPATCH && child.pdispVal) {
      // A child window comes as its window object; its own object, which
      // tells what kind of control it is, is its client's.
      IAccessible* object = nullptr;
      HWND childWindow = nullptr;
      if (SUCCEEDED(
              child.pdispVal->QueryInterface(kIAccessible, reinterpret_cast<void**>(&object)))) {
        WindowFromAccessibleObject(object, &childWindow);
        object->Release();
      }
      IAccessible* client = nullptr;
      if (childWindow &&
          SUCCEEDED(AccessibleObjectFromWindow(childWindow, static_cast<DWORD>(OBJID_CLIENT),
                                               kIAccessible, reinterpret_cast<void**>(&client)))) {
        line += Describe(client, Self());
        client->Release();
      }
    } else if (child.vt == VT_I4) {
      line += Describe(window, child);
    }
    PrintLine(line);
    VariantClear(&child);
  }
}

void CALLBACK OnEvent(HWINEVENTHOOK, DWORD, HWND source, LONG objectId, LONG childId, DWORD,
                      DWORD) {
  if (!source || GetAncestor(source, GA_ROOT) != panel) return;
  IAccessible* object = nullptr;
  VARIANT child;
  VariantInit(&child);
  if (FAILED(AccessibleObjectFromEvent(source, static_cast<DWORD>(objectId),
                                       static_cast<DWORD>(childId), &object, &child)))
    return;
  PrintLine(L"namechange " + Name(object, child));
  object->Release();
  VariantClear(&child);
}

}  // namespace

int main(int argc, char** argv) {
  const DWORD listen = argc > 1 ? static_cast<DWORD>(std::atoi(argv[1]) * 1000) : 0;
  for (int tries = 0; !panel && tries < 200; ++tries) {
    panel = FindWindowW(L"frmMain", L"Tamrel");
    if (!panel) Sleep(100);
  }
  if (!panel) return 2;
  CoInitialize(nullptr);
  IAccessible* window = nullptr;
  const HRESULT found = AccessibleObjectFromWindow(panel, static_cast<DWORD>(OBJID_CLIENT),
                                                   kIAccessible, reinterpret_cast<void**>(&window));
  if (FAILED(found) || !window) {
    std::fprintf(stderr, "no accessible object: 0x%08lx\n", static_cast<unsigned long>(found));
    return 3;
  }
  DWORD process = 0;
  GetWindowThreadProcessId(panel, &process);
  // Hooked before the tree is read, so no change falls between the two.
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr,
                                       OnEvent, process, 0, WINEVENT_OUTOFCONTEXT);
  ReadTree(window);
  window->Release();
  const DWORD end = GetTickCount() + listen;
  MSG message;
  while (GetTickCount() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, end - GetTickCount(), QS_ALLINPUT);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  if (hook) UnhookWinEvent(hook);
  CoUninitialize();
  return 0;
}
