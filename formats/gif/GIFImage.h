// formats/gif: GIF pictures, one unit in several files, registered for "GIF" at start-up
// (GIFImage.cpp). Records and settings (GIFTypes.h), the object model (GIFModel.h), colour tables,
// extension blocks, the LZW decoder and encoder (GIFLzw.h, GIFLzwEncoder.h), reading and writing,
// frame memory, rendering to bitmaps (GIFRender.h), the animation painter (GIFPainter.h), colour
// reduction (GIFReduce.h) and optimising (GIFOptimize.h).
//
// Unit GIFImage: GIF 87a/89a pictures. Include this header to use the unit: the object model,
// colour tables, extension blocks, reading, writing, drawing and animation.
#pragma once

#include "GIFColorMap.h"
#include "GIFExtensions.h"
#include "GIFModel.h"
#include "GIFPainter.h"
#include "GIFTypes.h"
