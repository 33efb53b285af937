// For the tests only (GNOME Shell 43, 44): SwitchTo(index) activates that workspace, as a
// key binding would, without an X client that would start Xwayland; Lock(locked) enters or
// leaves the lock screen's session mode.
const {Gio} = imports.gi;
const Main = imports.ui.main;

const INTERFACE = `<node>
  <interface name="org.brisvel.Tests.WorkspaceSwitch">
    <method name="SwitchTo"><arg name="index" type="i" direction="in"/></method>
    <method name="Lock"><arg name="locked" type="b" direction="in"/></method>
  </interface>
</node>`;

class WorkspaceSwitch {
    enable() {
        this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._exported.export(Gio.DBus.session, '/org/brisvel/Tests/WorkspaceSwitch');
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session,
            'org.brisvel.Tests.WorkspaceSwitch', Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._name);
        this._exported.unexport();
    }

    SwitchTo(index) {
        global.workspace_manager.get_workspace_by_index(index).activate(global.get_current_time());
    }

    // The session mode the lock screen puts the shell in, in which the shell turns off
    // every extension that does not ask for it; this one stays, to leave it again.
    Lock(locked) {
        if (locked)
            Main.sessionMode.pushMode('unlock-dialog');
        else
            Main.sessionMode.popMode('unlock-dialog');
    }
}

function init() {
    return new WorkspaceSwitch();
}
