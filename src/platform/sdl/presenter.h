#pragma once
// Puts the 320 x 200 screen into the window: the changed rows scaled on the
// CPU into the window's own surface, and only those rows updated.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

namespace retrace {

class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual const char* name() const = 0;
  // `colours` holds 256 ARGB8888 values; `dirty` 200 flags, one per row,
  // for the rows that changed since the last call; `all` asks for the whole
  // window (a palette change, a new size, a lost picture).
  virtual bool present(const uint8_t* screen, const uint32_t* colours, const bool* dirty, bool all,
                       std::string& error) = 0;
  // Takes from the window system's queue what it sent this presenter
  // (before SDL, which has no use for it, is asked to read the queue).
  virtual void take_own_events() {}
  // Whether the presenter read from the window system since the last call:
  // what came with it may wait in the library's buffers, where a look at
  // the connection does not see it.
  virtual bool took_from_display() { return false; }
};

std::unique_ptr<Presenter> make_surface_presenter(SDL_Window* window, std::string& error);
// The surface's way on an X11 display that shares memory with us; null
// where there is none.
std::unique_ptr<Presenter> make_shm_presenter(SDL_Window* window);

}  // namespace retrace
