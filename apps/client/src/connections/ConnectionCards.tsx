import card from "./DeviceCard.module.css";
import { MyBrowserCard } from "./MyBrowserCard";
import { MyComputerCard } from "./MyComputerCard";

/** The two local powers, as the connectors tab shows them. */
export function ConnectionCards() {
  return (
    <div className={card.cards}>
      <MyBrowserCard />
      <MyComputerCard />
    </div>
  );
}
