// How the program ends: the lines agreed, or the user asked.
#pragma once

namespace tamrel {

class ProgramEnd {
 public:
  ProgramEnd() = default;
  ProgramEnd(const ProgramEnd&) = delete;
  ProgramEnd& operator=(const ProgramEnd&) = delete;
  virtual ~ProgramEnd() = default;

  // Ends the program at once: no further handler runs. The real ends do
  // not return from it; a caller must do nothing after it either way.
  virtual void EndProgram() = 0;
};

}  // namespace tamrel
