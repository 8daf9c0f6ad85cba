/* The loaders of libxmp's small build for the page (cmake/libxmp.cmake):
   the four formats an intro's music may have, as music.cpp names them.
   Takes the place of the library's format.c, whose table names every
   loader. */
#include "format.h"

extern const struct format_loader libxmp_loader_xm;
extern const struct format_loader libxmp_loader_mod;
extern const struct format_loader libxmp_loader_flt;
extern const struct format_loader libxmp_loader_st;
extern const struct format_loader libxmp_loader_it;
extern const struct format_loader libxmp_loader_s3m;

const struct format_loader* const format_loaders[] = {
    &libxmp_loader_xm,
    &libxmp_loader_mod,
    &libxmp_loader_flt,
    &libxmp_loader_st,
    &libxmp_loader_it,
    &libxmp_loader_s3m,
    NULL,
};

static const char* names[sizeof format_loaders / sizeof format_loaders[0]];

const char* const* format_list(void) {
  if (names[0] == NULL) {
    int i;
    for (i = 0; format_loaders[i] != NULL; i++) names[i] = format_loaders[i]->name;
  }
  return names;
}
