// For the tests only (GNOME Shell 45 and later): SwitchTo(index) activates that workspace,
// as a key binding would, without an X client that would start Xwayland.
import Gio from 'gi://Gio';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

const INTERFACE = `<node>
  <interface name="org.brisvel.Tests.WorkspaceSwitch">
    <method name="SwitchTo"><arg name="index" type="i" direction="in"/></method>
  </interface>
</node>`;

export default class WorkspaceSwitch extends Extension {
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
