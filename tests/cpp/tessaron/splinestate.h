// A test fixture that saves and restores the additive fit's module state
// (nbasispen, gammapensquare) besides the shared one.
#pragma once

#include "../emsteps/fixture.h"
#include "tessaronstate.h"

namespace emtest {

class SplineStepsState : public ModuleStateTest {
 protected:
  void SetUp() override {
    ModuleStateTest::SetUp();
    savedPen_ = ::nbasispen;
    savedSquare_ = ::gammapensquare;
  }
  void TearDown() override {
    ::nbasispen = savedPen_;
    ::gammapensquare = savedSquare_;
    ModuleStateTest::TearDown();
  }

 private:
  int savedPen_ = 0;
  double savedSquare_ = 0.0;
};

}  // namespace emtest
