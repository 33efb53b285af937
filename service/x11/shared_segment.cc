#include "service/x11/shared_segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include "service/x11/x_errors.h"

namespace marvot {

bool attachSharedSegment(Display* display, XImage* image, XShmSegmentInfo& segment, size_t bytes) {
  segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment.shmid < 0) return false;
  segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  shmctl(segment.shmid, IPC_RMID, nullptr);
  if (segment.shmaddr == reinterpret_cast<char*>(-1)) return false;
  image->data = segment.shmaddr;
  segment.readOnly = False;
  ErrorTrap trap(display);
  const bool attached = XShmAttach(display, &segment) != 0;
  return attached && !trap.failed();
}

}  // namespace marvot
