#pragma once

// What the system lends the host: the processors it may run on, and the allocator's habits.

// The processors this process may run on (its affinity mask), at least 1.
unsigned usableProcessors();

// Asks the C library's allocator to keep freed memory for reuse. Every frame read allocates and
// frees a frame's worth of rows inside libpng; handing those pages back to the system and
// faulting them in again costs about a tenth of the time when many threads read at once.
void keepFreedMemoryForReuse();
