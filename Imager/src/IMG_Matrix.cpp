#include "Imager/src/IMG_Matrix.h"

int32_t IMG_Matrix_Multiply(const IMG_Matrix* first, const IMG_Matrix* second, IMG_Matrix* out) {
  using X = long double;
  const IMG_Matrix m = *first;
  const IMG_Matrix n = *second;
  out->a = static_cast<float>(X(m.a) * n.a + X(m.b) * n.c);
  out->b = static_cast<float>(X(m.a) * n.b + X(m.b) * n.d);
  out->c = static_cast<float>(X(m.c) * n.a + X(m.d) * n.c);
  out->d = static_cast<float>(X(m.c) * n.b + X(m.d) * n.d);
  out->tx = static_cast<float>(X(m.tx) * n.a + X(m.ty) * n.c);
  out->ty = static_cast<float>(X(m.tx) * n.b + X(m.ty) * n.d);
  return 0;
}
