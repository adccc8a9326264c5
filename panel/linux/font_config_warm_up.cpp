#include "panel/linux/font_config_warm_up.h"

#include <fontconfig/fontconfig.h>
#include <sched.h>

namespace tamrel::panel {

// FcInit loads the same default configuration that Qt's font database
// asks for with its own FcInit, which then finds it made.
void* FontConfigWarmUp::Run(void* self) {
  auto& warmUp = *static_cast<FontConfigWarmUp*>(self);
  if (FcInit()) warmUp.families_ = LookUpPanelFamilies();
  return nullptr;
}

FontConfigWarmUp::FontConfigWarmUp() {
  // A batch thread takes no core from the main thread when it wakes: a new
  // thread otherwise runs first on the main thread's core, which then waits
  // until the scheduler moves one of them to another, up to a few
  // milliseconds of a start of thirty. It keeps its full share, so a busy
  // machine never starves it.
  pthread_attr_t batch;
  const sched_param none{};
  const bool batchMade = pthread_attr_init(&batch) == 0;
  if (batchMade) {
    pthread_attr_setinheritsched(&batch, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&batch, SCHED_BATCH);
    pthread_attr_setschedparam(&batch, &none);
  }
  running_ = (batchMade && pthread_create(&thread_, &batch, Run, this) == 0) ||
             pthread_create(&thread_, nullptr, Run, this) == 0;
  if (batchMade) pthread_attr_destroy(&batch);
  // No thread to be had: the work is done here.
  if (!running_) Run(this);
}

FontConfigWarmUp::~FontConfigWarmUp() { Wait(); }

const PanelFamilies& FontConfigWarmUp::Wait() {
  if (running_) pthread_join(thread_, nullptr);
  running_ = false;
  return families_;
}

}  // namespace tamrel::panel
