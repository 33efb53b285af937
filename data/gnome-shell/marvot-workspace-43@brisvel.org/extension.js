// GNOME Shell 43 and 44 load extensions as scripts with imports. The same report as the
// ES module beside it (45 and later): the active workspace's index as the property
// Active of org.brisvel.Marvot.Workspace, and the signal ActiveChanged at each switch,
// under the well-known name marvot listens to. Nothing else: marvot sets the background
// itself.
const {Gio, GLib} = imports.gi;

const BUS_NAME = 'org.brisvel.Marvot.Workspace';
const OBJECT_PATH = '/org/brisvel/Marvot/Workspace';
const INTERFACE = `<node>
  <interface name="org.brisvel.Marvot.Workspace">
    <property name="Active" type="i" access="read"/>
    <signal name="ActiveChanged"><arg name="index" type="i"/></signal>
  </interface>
</node>`;

class WorkspaceReport {
    enable() {
        this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._exported.export(Gio.DBus.session, OBJECT_PATH);
        // The object is there before the name, so that the first caller finds it.
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
        this._switched = global.workspace_manager.connect('active-workspace-changed',
            () => this._report());
    }

    disable() {
        global.workspace_manager.disconnect(this._switched);
        Gio.bus_unown_name(this._name);
        this._exported.unexport();
        this._exported = null;
    }

    get Active() {
        return global.workspace_manager.get_active_workspace_index();
    }

    _report() {
        const index = this.Active;
        this._exported.emit_property_changed('Active', new GLib.Variant('i', index));
        this._exported.emit_signal('ActiveChanged', new GLib.Variant('(i)', [index]));
    }
}

function init() {
    return new WorkspaceReport();
}
