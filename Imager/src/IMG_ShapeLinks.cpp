#include "Imager/src/IMG_ShapeLinks.h"

// Filled with the shapes, brushes and path operations the engine has; every
// entry left empty is an object the engine cannot build yet.
const IMG_ShapeLinks IMG_SHAPE_LINKS = {};
