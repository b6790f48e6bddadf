// Core Graphics geometry: points, sizes and rectangles of CGFloat (a
// double on 64-bit processors).
#ifndef COMPAT_COREGRAPHICS_CGGEOMETRY_H_
#define COMPAT_COREGRAPHICS_CGGEOMETRY_H_

// No processor check is made here, so the structures below hold doubles on every target.
typedef double CGFloat;

struct CGPoint {
  CGFloat x;
  CGFloat y;
};
typedef struct CGPoint CGPoint;

struct CGSize {
  CGFloat width;
  CGFloat height;
};
typedef struct CGSize CGSize;

struct CGRect {
  CGPoint origin;
  CGSize size;
};
typedef struct CGRect CGRect;

// Static inline gives each C or C++ source its own copy, avoiding duplicate symbols at link time.
static inline CGPoint CGPointMake(CGFloat x, CGFloat y) {
  CGPoint point = {x, y};
  return point;
}
static inline CGSize CGSizeMake(CGFloat width, CGFloat height) {
  CGSize size = {width, height};
  return size;
}
static inline CGRect CGRectMake(CGFloat x,
                                CGFloat y,
                                CGFloat width,
                                CGFloat height) {
  // CGRectMake(1, 2, 30, 40) gives origin {1, 2} and size {30, 40}; negative sizes are kept as
  // given.
  CGRect rect = {{x, y}, {width, height}};
  return rect;
}

#endif  // COMPAT_COREGRAPHICS_CGGEOMETRY_H_
