// stb's image-resize and TrueType code, compiled once for the pictures. Their memory comes from
// malloc and free, as stb's defaults have it; a failure is a result of their calls.
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
