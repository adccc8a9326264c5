#!/usr/bin/env python3
"""Checks that the portable core includes only the C++ standard library and
its own headers: nothing of a platform, and nothing of the hosts, which
implement the interfaces the core owns. The compiler cannot: the system's
headers are always on its path.
    check_core_includes.py SOURCE_ROOT"""
import pathlib
import re
import sys

STANDARD = set("""
algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
cwctype deque exception execution expected filesystem format forward_list fstream functional
future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale
map memory memory_resource mutex new numbers numeric optional ostream queue random ranges ratio
regex scoped_allocator semaphore set shared_mutex source_location span sstream stack
stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
version
""".split())
# The core's own headers.
OWN = re.compile(r'^sync/[A-Za-z0-9_]+\.h$')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def faults(root):
    for path in sorted((root / 'sync').glob('*')):
        if path.suffix not in ('.h', '.cpp', '.in'):
            continue
        for number, line in enumerate(path.read_text(encoding='utf-8').splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            allowed = name in STANDARD if kind == '<' else bool(OWN.match(name))
            if not allowed:
                yield f'{path.relative_to(root)}:{number}: {line.strip()}'


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else '.').resolve()
    found = list(faults(root))
    for fault in found:
        print(f'not standard C++ or the core\'s own: {fault}')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
