// What a program job reports while it runs, and how its front end stops it: the one
// interface between a job and the window, talven-cli or a test.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "hw/hw.h"

namespace progs {

// What a program job (a backup, an upload, a verification) reports while it runs, on
// top of the link's search, and how its front end stops it (hw::Observer). Each
// member's default does nothing.
class Observer : public hw::Observer {
  public:
    // A listing has received this many programs so far.
    virtual void received(int) {}
    // An upload is about to store program n (counted from 1) of the total it stores.
    virtual void storing(int /*n*/, int /*total*/) {}
    // An upload leaves out this workbook row (its number in the sheet, from 1), which
    // was meant as a program (UploadVerdict::meant), for `reason`: what to mend.
    virtual void leftOut(size_t /*row*/, const std::string& /*reason*/) {}
    // The workbook of an upload or a verification cannot be opened: its failure's text,
    // which the front end writes as a line on standard output (progs::readXls).
    virtual void unreadable(std::string_view /*text*/) {}

    // The steps of an upload that keeps a safety copy and reads back what it stored,
    // around its stores; the counts of their listings come through received().
    enum class Step {
        reading,   // the device's programs, before the first store
        saving,    // the safety copy of them
        checking,  // the device's programs again, after the last store
    };
    virtual void step(Step) {}
    // The run's port choice has just chosen `port` (PortChoice::chosen), by the option
    // or by the search, and named the device behind it `device` (PortChoice::device):
    // once per run, before the port is opened.
    virtual void chosen(const std::string& /*port*/, const std::string& /*device*/) {}
    // The chosen adapter's serial number names a folder of the history that another
    // adapter's device keeps, so the history keeps this one by its place: the words
    // that say so (NamedDevice::notice), before the device is read or stored.
    virtual void otherAdapter(const std::string& /*notice*/) {}
};

}  // namespace progs
