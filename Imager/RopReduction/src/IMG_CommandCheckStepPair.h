// The checks that compare a recorded step with an earlier step of the same
// candidate, drawing by drawing: GraphicsShapeEquality (the same shape drawn
// the same way), ImageShapeEquality (images of the same placement whose pixel
// maps fit the candidate's class limits) and Equality (the same drawing in the
// same state; equal commands of the two steps are shared to save memory).
// Each drawing or image command of the step is judged against the earlier
// step's next drawing or image command (its counterpart); any other command
// is acceptable.
#pragma once

#include <cstdint>

#include "Imager/RopReduction/src/IMG_CommandCheck.h"

// The common part: IMG_CommandCheck_Init, then the second evaluator on the
// earlier step, the step-pair Compare and Evaluate and the default Map (the
// command unchanged).
int32_t IMG_CommandCheckStepPair_Init(IMG_CommandCheck* check, IMG_JobContext* owner,
                                      int32_t type, IMG_CommandSequence* step,
                                      IMG_CommandSequence* earlier);
int32_t IMG_CommandCheckStepPair_Compare(IMG_CommandCheck* check, IMG_CommandCheck* other,
                                         int32_t* equal);
int32_t IMG_CommandCheckStepPair_Evaluate(IMG_CommandCheck* check, IMG_Command* command,
                                          IMG_CommandCheckResult* result);
int32_t IMG_CommandCheckStepPair_DefaultMap(IMG_CommandCheck* check, IMG_Command* command,
                                            IMG_Command** mapped);

// Each constructor returns the check with one reference, or NULL for a missing
// owner or step or a failed allocation (reported).
IMG_CommandCheck* IMG_CommandCheckGraphicsShapeEquality_Create(IMG_JobContext* owner,
                                                               IMG_CommandSequence* step,
                                                               IMG_CommandSequence* earlier);
// classLimits: two class masks (IMG_RopPixelClass bits) the caller keeps alive:
// [0] classes the step's image may not have where the earlier one is white,
// [1] where it is black.
IMG_CommandCheck* IMG_CommandCheckImageShapeEquality_Create(IMG_JobContext* owner,
                                                            IMG_CommandSequence* step,
                                                            IMG_CommandSequence* earlier,
                                                            const int32_t* classLimits);
IMG_CommandCheck* IMG_CommandCheckEquality_Create(IMG_JobContext* owner,
                                                  IMG_CommandSequence* step,
                                                  IMG_CommandSequence* earlier);

// Re-install the kind's operations in an existing record.
int32_t IMG_CommandCheckGraphicsShapeEquality_Rebind(IMG_CommandCheck* check);
int32_t IMG_CommandCheckImageShapeEquality_Rebind(IMG_CommandCheck* check);
int32_t IMG_CommandCheckEquality_Rebind(IMG_CommandCheck* check);
