// TEMPORARY: bodies of handlers whose real code is still being written, so that zensrv
// links meanwhile. Each is deleted here when its real definition lands.
#include "service/zensrvunit.h"

namespace zendra {

void Tzenservice::auto_connect_timerTimer() {}                // TEMPORARY
void Tzenservice::connect_to(const std::u16string&) {}        // TEMPORARY
void Tzenservice::keeptimerTimer() {}                         // TEMPORARY
void Tzenservice::log_timerTimer() {}                         // TEMPORARY

}  // namespace zendra
