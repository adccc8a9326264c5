"""The trace that the test builds of both platforms write, one UTF-8 line
per event:

    caption Label1 <text>
    setclock 2026-12-22 08:30:05 ok|refused    (the local date and time asked;
                                               on Linux the asking process's
                                               name follows)
    end                                        (the program's own end)
"""

import time


class Trace:
    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def events(self):
        """("caption", label, text), ("setclock", epoch, result, setter) and
        ("end",)."""
        out = []
        for line in self.lines():
            kind, _, rest = line.partition(" ")
            if kind == "caption":
                label, _, text = rest.partition(" ")
                out.append(("caption", label, text))
            elif kind == "setclock":
                day, clock, result, *setter = rest.split(" ")
                asked = time.mktime(time.strptime(f"{day} {clock}", "%Y-%m-%d %H:%M:%S"))
                out.append(("setclock", int(asked), result, setter[0] if setter else None))
            elif kind:
                out.append((kind,))
        return out

    def captions(self, label):
        """Every text written to `label`, in order."""
        return [e[2] for e in self.events() if e[0] == "caption" and e[1] == label]

    def last(self, label):
        texts = self.captions(label)
        return texts[-1] if texts else None

    def clock_settings(self):
        """(epoch, "ok" or "refused") of every attempt to set the clock."""
        return [(e[1], e[2]) for e in self.events() if e[0] == "setclock"]

    def clock_settings_by(self):
        """(epoch, result, the asking process's name or None) of each attempt."""
        return [e[1:] for e in self.events() if e[0] == "setclock"]

    def ended(self):
        return bool(self.lines()) and self.lines()[-1] == "end"
