// For the tests only (GNOME Shell 43, 44): SwitchTo(index) activates that workspace, as a
// key binding would, without an X client that would start Xwayland.
const {Gio} = imports.gi;

const INTERFACE = `<node>
  <interface name="org.brisvel.Tests.WorkspaceSwitch">
    <method name="SwitchTo"><arg name="index" type="i" direction="in"/></method>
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
}

function init() {
    return new WorkspaceSwitch();
}
