#pragma once

// State of a command as its update handler decides it.
struct CommandState {
    bool enabled = true;
    bool checked = false;
};

// Something that handles commands by id: a view, a document, the frame or
// the application. Commands are offered to the targets in that order; a
// command no target handles is disabled.
class CommandTarget {
  public:
    virtual ~CommandTarget() = default;
    // Carries out the command; false when this target does not handle it.
    virtual bool onCommand(int id) = 0;
    // For a command this target handles: sets its state and returns true.
    virtual bool onUpdateCommand(int id, CommandState& state) const = 0;
};
