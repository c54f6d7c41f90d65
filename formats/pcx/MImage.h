// The unit that makes PCX files load in every picture control: its start-up code registers
// TPCXBitmap for the extension "PCX" (MImage.cpp). TMImage is the PCX-aware picture control
// the main window carries; it is a TImage and nothing more.
#pragma once

#include "ExtCtrls.h"

class TMImage : public TImage {
  public:
    explicit TMImage(QWidget* Parent = nullptr) : TImage(Parent) {}
};
