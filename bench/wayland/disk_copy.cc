// Ways to bring a picture kept on disk in the buffer's own 32-bit pixels into fresh shared
// memory for a compositor, timed in interleaved rounds on a file in the page cache (a
// login after the last show): memcpy from a mapping of the file on one thread and on
// several, read() into the mapped memory, write() from a mapping of the file (tmpfs fills
// its pages without zeroing them first), sendfile() and copy_file_range(); and, for the
// disk's budget, LZ4 bands unpacked into the mapped memory. Each way's memory is
// checked against the file. Usage: wayland_disk_copy FOLDER [WIDTH HEIGHT ROUNDS [PHOTO]]
// (the file is written in FOLDER; PHOTO, when given, fills the pixels, otherwise a
// pattern does).
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "service/core/compressed_copies.h"

namespace {

// The pixels start 4096 bytes into the file, after a header main fills with newlines, so every way
// that reads this file has to skip it.
constexpr off_t kHeaderBytes = 4096;

double nowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Owns a memfd and, for some ways, its mapping. A null mapped means the way filled the memory
// through the descriptor alone. Pass it by reference: a copy would unmap and close the same things
// twice.
struct Memory {
  int fd = -1;
  void* mapped = nullptr;
  size_t bytes = 0;
  ~Memory() {
    if (mapped) munmap(mapped, bytes);
    if (fd >= 0) close(fd);
  }
};

// ftruncate gives the new, empty memfd its length; touching a mapping past the end would raise
// SIGBUS. The pages themselves are only allocated when first written, so that cost falls on the
// way being timed.
bool makeMemory(Memory& memory, size_t bytes, bool map) {
  memory.bytes = bytes;
  memory.fd = memfd_create("bench", MFD_CLOEXEC);
  if (memory.fd < 0 || ftruncate(memory.fd, static_cast<off_t>(bytes)) != 0) return false;
  if (!map) return true;
  memory.mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory.fd, 0);
  // MAP_FAILED is not null, and both the destructor and sameAsFile take a non-null mapped for a
  // real mapping.
  if (memory.mapped == MAP_FAILED) memory.mapped = nullptr;
  return memory.mapped != nullptr;
}

// Maps header and pixels together and returns the address of the first pixel. MAP_POPULATE sets up
// the page tables here, so the copying threads are not stopped by a fault on each page of the
// file.
const unsigned char* mapFile(int fd, size_t bytes) {
  void* at = mmap(nullptr, bytes + kHeaderBytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  return at == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(at) + kHeaderBytes;
}

// munmap wants the address mmap gave, so this steps back over the header; bytes must be the value
// mapFile was given.
void unmapFile(const unsigned char* pixels, size_t bytes) {
  munmap(const_cast<unsigned char*>(pixels - kHeaderBytes), bytes + kHeaderBytes);
}

// Splits bytes into one band per thread, rounded up to whole 4096-byte blocks so that no two
// threads write in the same block. 33177600 bytes on 8 threads give bands of 4149248 and a last
// one of 4132864. A small size can need fewer bands than threads, and threads must be at least 1.
void inBands(size_t bytes, int threads, const std::function<void(size_t at, size_t length)>& job) {
  const size_t band = (bytes / threads + 4095) / 4096 * 4096;
  std::vector<std::thread> workers;
  for (size_t at = 0; at < bytes; at += band)
    workers.emplace_back(job, at, std::min(band, bytes - at));
  // The jobs hold references to the caller's locals and use mappings it may drop next, so none may
  // outlive this call.
  for (std::thread& worker : workers) worker.join();
}

bool memcpyWay(int file, size_t bytes, int threads, Memory& memory) {
  const unsigned char* pixels = mapFile(file, bytes);
  if (!pixels || !makeMemory(memory, bytes, true)) return false;
  inBands(bytes, threads, [&](size_t at, size_t length) {
    std::memcpy(static_cast<char*>(memory.mapped) + at, pixels + at, length);
  });
  unmapFile(pixels, bytes);
  return true;
}

// pread carries its own offset, so the threads share one descriptor without disturbing each
// other's position.
bool readWay(int file, size_t bytes, int threads, Memory& memory) {
  if (!makeMemory(memory, bytes, true)) return false;
  bool ok = true;
  inBands(bytes, threads, [&](size_t at, size_t length) {
    // A short read counts as a failure of the way; it is not continued.
    if (pread(file, static_cast<char*>(memory.mapped) + at, length,
              kHeaderBytes + static_cast<off_t>(at)) != static_cast<ssize_t>(length))
      ok = false;
  });
  return ok;
}

// The memory stays unmapped here: the kernel fills its pages from the file's mapping, and
// sameAsFile maps them later for the check.
bool writeWay(int file, size_t bytes, int threads, Memory& memory) {
  const unsigned char* pixels = mapFile(file, bytes);
  if (!pixels || !makeMemory(memory, bytes, false)) return false;
  bool ok = true;
  inBands(bytes, threads, [&](size_t at, size_t length) {
    if (pwrite(memory.fd, pixels + at, length, static_cast<off_t>(at)) !=
        static_cast<ssize_t>(length))
      ok = false;
  });
  unmapFile(pixels, bytes);
  return ok;
}

// The explicit offset leaves the file's own position alone, so each round starts at the pixels
// again. The output goes to the memfd's position, which is 0 because the memfd is new.
bool sendfileWay(int file, size_t bytes, Memory& memory) {
  if (!makeMemory(memory, bytes, false)) return false;
  off_t from = kHeaderBytes;
  size_t left = bytes;
  while (left > 0) {
    const ssize_t sent = sendfile(memory.fd, file, &from, left);
    // Zero means the file ended early; going on would loop for ever.
    if (sent <= 0) return false;
    left -= static_cast<size_t>(sent);
  }
  return true;
}

// Both offsets are explicit and advanced by the call. A kernel may refuse the pair of file
// systems, which returns false here and gets the way marked in main.
bool copyRangeWay(int file, size_t bytes, Memory& memory) {
  if (!makeMemory(memory, bytes, false)) return false;
  off_t from = kHeaderBytes, to = 0;
  size_t left = bytes;
  while (left > 0) {
    const ssize_t sent = copy_file_range(file, &from, memory.fd, &to, left, 0);
    if (sent <= 0) return false;
    left -= static_cast<size_t>(sent);
  }
  return true;
}

// The last format's way: 24-bit RGB rows on the file's pages, turned into 32-bit pixels.
bool convertWay(int rgbFile, int width, int height, int threads, Memory& memory) {
  // For 3840 x 2160 this is 33177600 bytes out and 24883200 in. The RGB file has no header, so it
  // is mapped and read from offset 0.
  const size_t bytes = static_cast<size_t>(width) * height * 4, rgbBytes = bytes / 4 * 3;
  void* at = mmap(nullptr, rgbBytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, rgbFile, 0);
  if (at == MAP_FAILED || !makeMemory(memory, bytes, true)) return false;
  const unsigned char* rgb = static_cast<const unsigned char*>(at);
  auto* out = static_cast<std::uint32_t*>(memory.mapped);
  // Rounded up so that the bands cover every row: 2160 rows on 7 threads make six bands of 309 and
  // one of 306.
  const int bandRows = (height + threads - 1) / threads;
  std::vector<std::thread> workers;
  // Each worker captures by value because top moves on while the workers run.
  for (int top = 0; top < height; top += bandRows)
    workers.emplace_back([=] {
      for (int y = top; y < std::min(height, top + bandRows); ++y)
        for (int x = 0; x < width; ++x) {
          const unsigned char* in = rgb + (static_cast<size_t>(y) * width + x) * 3;
          // Red lands in bits 16 to 23 and blue in the lowest. In little-endian memory that is
          // blue, green, red, zero, the byte order xrgbPixels writes, so the result can be
          // compared byte for byte.
          out[static_cast<size_t>(y) * width + x] = static_cast<std::uint32_t>(in[0]) << 16 |
                                                    static_cast<std::uint32_t>(in[1]) << 8 | in[2];
        }
    });
  for (std::thread& worker : workers) worker.join();
  munmap(at, rgbBytes);
  return true;
}

// The source is the compressed copy main holds in memory, so the time covers the unpacking and no
// reading of a file.
bool unpackWay(const marvot::CompressedPicture& copy, int threads, Memory& memory) {
  const size_t bytes = copy.rowBytes * static_cast<size_t>(copy.height);
  return makeMemory(memory, bytes, true) &&
         marvot::decompressPicture(copy, static_cast<unsigned char*>(memory.mapped), copy.rowBytes,
                                   threads);
}

// Compares with the pixels the file was written from. Memory without a mapping gets one just for
// the check; a mapping the way made is left to Memory's destructor.
bool sameAsFile(const Memory& memory, const std::vector<unsigned char>& pixels) {
  void* at = memory.mapped ? memory.mapped
                           : mmap(nullptr, memory.bytes, PROT_READ, MAP_SHARED, memory.fd, 0);
  if (at == MAP_FAILED) return false;
  const bool same = std::memcmp(at, pixels.data(), pixels.size()) == 0;
  if (!memory.mapped) munmap(at, memory.bytes);
  return same;
}

// Pixels as blue, green, red and a fourth byte that stays zero from the vector's construction. A
// photo that cannot be read gives no image, and the pattern is used.
std::vector<unsigned char> xrgbPixels(int width, int height, const char* photo) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  // FALSE gives up the photo's proportions, so the image is exactly width x height and the loops
  // below stay inside it.
  GdkPixbuf* image =
      photo ? gdk_pixbuf_new_from_file_at_scale(photo, width, height, FALSE, nullptr) : nullptr;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* out = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      if (image) {
        // Rows may be padded and pixels may have 3 or 4 channels, so the address comes from the
        // image's own figures.
        const guchar* in = gdk_pixbuf_read_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                           x * gdk_pixbuf_get_n_channels(image);
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      } else {
        // The casts wrap at 256: x 100, y 50 gives 238, 150 and 86.
        out[0] = static_cast<unsigned char>(x * 7 + y);
        out[1] = static_cast<unsigned char>(y * 3);
        out[2] = static_cast<unsigned char>(x ^ y);
      }
    }
  if (image) g_object_unref(image);
  return pixels;
}

// Takes a copy, so the sorting leaves the caller's order alone. An even count gives the upper of
// the two middle values; values must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Width, height and rounds come together or not at all.
  if (argc != 2 && argc < 5) {
    std::fprintf(stderr, "usage: %s FOLDER [WIDTH HEIGHT ROUNDS [PHOTO]]\n", argv[0]);
    return 2;
  }
  const int width = argc > 2 ? std::atoi(argv[2]) : 3840;
  const int height = argc > 3 ? std::atoi(argv[3]) : 2160;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 15;
  const char* photo = argc > 5 ? argv[5] : nullptr;
  const std::vector<unsigned char> pixels = xrgbPixels(width, height, photo);
  const size_t bytes = pixels.size();
  const std::string path = std::string(argv[1]) + "/picture";
  {
    // Writing the file also leaves its pages in the page cache, where the ways then find them.
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::vector<char> header(kHeaderBytes, '\n');
    if (out < 0 || write(out, header.data(), header.size()) != kHeaderBytes ||
        write(out, pixels.data(), bytes) != static_cast<ssize_t>(bytes) || close(out) != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  const std::string rgbPath = std::string(argv[1]) + "/rgb";
  {
    // The same picture without the fourth byte and with red first, so convertWay must arrive at
    // the same pixels.
    std::vector<unsigned char> rgb(bytes / 4 * 3);
    for (size_t i = 0; i < bytes / 4; ++i) {
      rgb[i * 3] = pixels[i * 4 + 2];
      rgb[i * 3 + 1] = pixels[i * 4 + 1];
      rgb[i * 3 + 2] = pixels[i * 4];
    }
    const int out = open(rgbPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || write(out, rgb.data(), rgb.size()) != static_cast<ssize_t>(rgb.size()) ||
        close(out) != 0) {
      std::perror(rgbPath.c_str());
      return 1;
    }
  }
  const int rgbFile = open(rgbPath.c_str(), O_RDONLY | O_CLOEXEC);
  const int threads = std::min(8, static_cast<int>(std::thread::hardware_concurrency()));
  marvot::CompressedPicture copy;
  // Compressed once, before any timing.
  if (!marvot::compressPicture(pixels.data(), static_cast<size_t>(width) * 4, width, height,
                               static_cast<size_t>(width) * 4, threads, copy))
    return 1;
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // The functions capture main's locals by reference, so the descriptors, sizes and copy must stay
  // in place until the last round.
  struct Way {
    std::string name;
    std::function<bool(Memory&)> run;
    std::vector<double> ms = {};
  };
  // The fallocate entry has to stay first: it copies nothing, and the check below leaves out index
  // 0 for that reason.
  std::vector<Way> ways = {
      {"no copy: the memory's pages only (fallocate), the floor",
       [&](Memory& m) {
         return makeMemory(m, bytes, false) &&
                fallocate(m.fd, 0, 0, static_cast<off_t>(bytes)) == 0;
       },
       {}},
      {"RGB file converted, " + std::to_string(threads) + " threads (the last format)",
       [&](Memory& m) { return convertWay(rgbFile, width, height, threads, m); },
       {}},
      {"RGB file converted, 4 threads (the last format)",
       [&](Memory& m) { return convertWay(rgbFile, width, height, 4, m); },
       {}},
      {"memcpy from the file's mapping, 4 threads",
       [&](Memory& m) { return memcpyWay(file, bytes, 4, m); },
       {}},
      {"read() into the mapped memory, 2 threads",
       [&](Memory& m) { return readWay(file, bytes, 2, m); },
       {}},
      {"read() into the mapped memory, 3 threads",
       [&](Memory& m) { return readWay(file, bytes, 3, m); },
       {}},
      {"read() into the mapped memory, 4 threads",
       [&](Memory& m) { return readWay(file, bytes, 4, m); },
       {}},
      {"read() into the mapped memory, 6 threads",
       [&](Memory& m) { return readWay(file, bytes, 6, m); },
       {}},
      {"memcpy from the file's mapping, 1 thread",
       [&](Memory& m) { return memcpyWay(file, bytes, 1, m); },
       {}},
      {"memcpy from the file's mapping, " + std::to_string(threads) + " threads",
       [&](Memory& m) { return memcpyWay(file, bytes, threads, m); },
       {}},
      {"read() into the mapped memory, 1 thread",
       [&](Memory& m) { return readWay(file, bytes, 1, m); },
       {}},
      {"read() into the mapped memory, " + std::to_string(threads) + " threads",
       [&](Memory& m) { return readWay(file, bytes, threads, m); },
       {}},
      {"write() from the file's mapping, 1 thread",
       [&](Memory& m) { return writeWay(file, bytes, 1, m); },
       {}},
      {"write() from the file's mapping, " + std::to_string(threads) + " threads",
       [&](Memory& m) { return writeWay(file, bytes, threads, m); },
       {}},
      {"sendfile()", [&](Memory& m) { return sendfileWay(file, bytes, m); }, {}},
      {"copy_file_range()", [&](Memory& m) { return copyRangeWay(file, bytes, m); }, {}},
      {"LZ4 bands unpacked, " + std::to_string(threads) + " threads",
       [&](Memory& m) { return unpackWay(copy, threads, m); },
       {}},
  };
  // An untimed pass that runs each way once and checks its memory. A way that fails is still timed
  // and printed, with the mark in its name.
  for (size_t i = 0; i < ways.size(); ++i) {
    Way& way = ways[i];
    Memory memory;
    if (!way.run(memory) || (i > 0 && !sameAsFile(memory, pixels))) way.name += " (fails here)";
  }
  for (int round = 0; round < rounds; ++round)
    for (size_t i = 0; i < ways.size(); ++i) {
      // Each round starts one way further on, so the same way does not always go first. With 17
      // ways, round 1 begins at index 1 and ends at index 0.
      Way& way = ways[(i + round) % ways.size()];
      const double start = nowMs();
      {
        // The scope ends before the clock is read, so each time includes unmapping and freeing the
        // memory.
        Memory memory;
        way.run(memory);
      }
      way.ms.push_back(nowMs() - start);
    }
  // The figure in brackets is compressed size over raw size, so smaller is better.
  std::printf("%dx%d, %.1f MB in 32-bit pixels; LZ4 bands %.1f MB (%.2f)\n", width, height,
              bytes / 1e6, copy.bytes() / 1e6, static_cast<double>(copy.bytes()) / bytes);
  for (const Way& way : ways) std::printf("%-48s %7.2f ms\n", way.name.c_str(), median(way.ms));
  close(file);
  close(rgbFile);
  unlink(path.c_str());
  unlink(rgbPath.c_str());
  return 0;
}
