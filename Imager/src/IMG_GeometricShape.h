// Geometric shapes: short-lived objects carrying one drawing command's
// parameters that fill themselves, stroke themselves or append their outline
// to a path. Every shape record starts with this head; the kinds append their
// own fields. The page calls the operations and destroys the shape.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_Log.h"

struct IMG_GeometricShape;
struct IMG_GraphicsContext;
struct IMG_PageManagerInterface;
struct IMG_Path;
struct IMG_TagFilter2Bit;

struct IMG_GeometricShape {
  // Frees the record and what the shape owns. 0.
  int32_t (*destroy)(IMG_GeometricShape* shape);
  // In user units through the ctm, inside a tag bracket. 0 or -1.
  int32_t (*fill)(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                  IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
  // In device pixels, no transformation, no tag bracket; -1 for shapes without a device form.
  int32_t (*fillDevice)(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                        IMG_GraphicsContext* gc);
  // The outline with the context's pen, inside a tag bracket. 0 or -1.
  int32_t (*stroke)(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                    IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
  // Appends the outline; transform 1 sends the points through the ctm. 0 or -1.
  int32_t (*addToPath)(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                       int32_t transform);
  IMG_JobContext context;  // its services supply the record and every buffer
};

// A new record of the shape kind Shape (whose first member is the head) from
// the context's services, NULL after the "Cannot allocate object" report
// naming it; the head holds the operations of the kind's head `operations`
// and a copy of the context, the rest is the constructor's to fill.
template <class Shape>
Shape* IMG_GeometricShape_New(IMG_JobContext* context, const IMG_GeometricShape& operations,
                              const char* name, const char* path, int32_t line) {
  auto* shape = static_cast<Shape*>(IMG_AllocObject(context, sizeof(Shape), name, path, line));
  if (shape == nullptr) return nullptr;
  IMG_GeometricShape& head = shape->head;
  head.destroy = operations.destroy;
  head.fill = operations.fill;
  head.fillDevice = operations.fillDevice;
  head.stroke = operations.stroke;
  head.addToPath = operations.addToPath;
  head.context = *context;
  return shape;
}

// The operations of kinds that have no device form, no outline or no path
// form: -1.
inline int32_t IMG_GeometricShape_NoDeviceForm(IMG_GeometricShape*, IMG_PageManagerInterface*,
                                               IMG_GraphicsContext*) {
  return -1;
}
inline int32_t IMG_GeometricShape_NoStroke(IMG_GeometricShape*, IMG_PageManagerInterface*,
                                           IMG_TagFilter2Bit*, IMG_GraphicsContext*) {
  return -1;
}
inline int32_t IMG_GeometricShape_NoPath(IMG_GeometricShape*, IMG_Path*, IMG_GraphicsContext*,
                                         int32_t) {
  return -1;
}
// A fill or stroke through the tag bracket that the kind does not draw: 0.
inline int32_t IMG_GeometricShape_DrawNothing(IMG_GeometricShape*, IMG_PageManagerInterface*,
                                              IMG_TagFilter2Bit*, IMG_GraphicsContext*) {
  return 0;
}

// A kind's own function on its record, Function(Shape*, arguments...), as the
// head operation of the same arguments: IMG_GeometricShapeOperation<F>::Call.
template <auto Function>
struct IMG_GeometricShapeOperation;
template <class Shape, class... Arguments, int32_t (*Function)(Shape*, Arguments...)>
struct IMG_GeometricShapeOperation<Function> {
  static int32_t Call(IMG_GeometricShape* shape, Arguments... arguments) {
    return Function(reinterpret_cast<Shape*>(shape), arguments...);
  }
};
